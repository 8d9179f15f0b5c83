#pragma once

#include "platform/diagnostics.h"
#include "platform/errors.h"

#include <QCoroTask>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <optional>

class QDialog;

namespace TestSupport {

// How long a test waits for an event (a signal, a line, a file, the end of a process) before it
// counts as hung. It is far above what any wait needs on a busy machine: it only ends a test that
// would otherwise wait for ever, and never decides whether a working program passes.
inline constexpr int eventTimeoutMs = 60'000;

// A loopback port that nothing listens on, asked from the system.
quint16 freeLoopbackPort();

// The outcome of a task run to its end: its value, or the text of the error it raised.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
    bool failed() const { return value == std::nullopt; }
};

template <>
struct Outcome<void> {
    bool succeeded = false;
    QString error;
    bool failed() const { return !succeeded; }
};

// QCoro::waitFor never returns when the task throws, so the error is caught inside a coroutine.
template <typename T>
Outcome<T> runTask(QCoro::Task<T> task)
{
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome<T>> {
        Outcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                outcome.succeeded = true;
            } else {
                outcome.value = co_await std::move(inner);
            }
        } catch (const std::exception &error) {
            outcome.error = errorText(error);
        }
        co_return outcome;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// Collects the diagnostics written while it lives, instead of printing them.
class DiagnosticsCapture {
public:
    DiagnosticsCapture();
    ~DiagnosticsCapture();
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// The child of `parent` with this object name; a missing one ends the test program loudly, since
// every later step of the test would only fail less clearly.
template <typename T = QObject>
T *requireChild(const QObject &parent, const QString &name)
{
    T *child = parent.findChild<T *>(name);
    if (!child)
        qFatal("no child %s", qPrintable(name));
    return child;
}

// The dialog in front: the modal one, or one open over its window behind a scrim (a dialog that
// a click beside it closes is not a Qt modal window); none while no dialog is open.
QDialog *frontDialog();
// Runs `answer` once the next dialog of type T is in front (see frontDialog), a few turns of the
// event loop after whatever opens it.
template <typename T>
void answerNextDialog(std::function<void(T &)> answer)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto *dialog = qobject_cast<T *>(frontDialog());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start();
}
// A Node.js script that starts a child Node.js, which starts a `sleep 600` that ignores SIGTERM
// (in a session of its own when asked, as a browser driver starts its browser): each of the three
// writes its process id as one line into `pidFile`; then the child prints "arbol listo" and all of
// them wait to be ended. With `childLeaves`, the child ends right after printing and leaves the
// sleeper without a parent, to be adopted by whoever is the subreaper.
QByteArray processTreeScript(const QString &pidFile, bool sleeperInOwnSession = false, bool childLeaves = false);
// The process ids listed in the file, one per line; empty when it does not exist yet.
QList<qint64> pidsInFile(const QString &pidFile);
// True while the process exists and has not died: a zombie, which runs nothing, counts as dead.
bool isProcessAlive(qint64 pid);

// Kills, when it goes away, every process whose id the file lists and that is still alive: a
// test that fails half-way leaves nothing running.
class PidFileKiller {
public:
    explicit PidFileKiller(QString pidFile) : m_pidFile(std::move(pidFile)) {}
    ~PidFileKiller();
    PidFileKiller(const PidFileKiller &) = delete;
    PidFileKiller &operator=(const PidFileKiller &) = delete;

private:
    QString m_pidFile;
};

// A file of the source tree by its path relative to the tree. The Windows build made on Linux
// knows the tree by its Linux path, which under Wine is on drive Z: (a program in another folder's
// drive, a batch file for one, needs the drive).
QString sourcePath(const QString &relativePath);
// Writes a file whole, creating its folder; fails the test run loudly when it cannot.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// Every file below `folder` (hidden ones too), as sorted paths relative to it.
QStringList filesBelow(const QString &folder);
// Everything below `folder`, links not followed: each relative path with what it holds (a
// file's bytes, "<dir>" for a folder, "-> target" for a link). Two equal answers mean the tree
// is byte for byte the same.
QMap<QString, QByteArray> treeBelow(const QString &folder);
// A path in one spelling, for comparing paths: Windows takes a backslash and "/" alike, the
// program writes the paths it builds with backslashes there, and tests build theirs with "/".
// Elsewhere the path is unchanged.
QString portablePath(QString path);
QStringList portablePaths(QStringList paths);
// Makes a FIFO, the special file that hangs whoever opens it for reading without a writer.
void makeFifo(const QString &path);
// Makes `link` a symbolic link to `target` (a folder link when `target` is a folder). On Windows
// a link is a reparse point, which not every Windows can make: Wine 8 has none, and Windows without
// developer mode refuses unprivileged links; there it answers false and fills `why`, and the caller
// skips what needs the link (MAKE_LINK_OR_SKIP). Elsewhere a link that cannot be made throws.
bool makeLink(const QString &target, const QString &link, QString *why = nullptr);
// False where permission bits cannot make a write fail: for root, and on Windows, where a folder's
// read-only attribute does not keep files from being made in it.
bool permissionsStopWrites();

} // namespace TestSupport

// QTRY_VERIFY and its kind wait 5 seconds by default, which a loaded machine can pass while the
// awaited event is still on its way; here they wait as long as every other wait for an event.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, TestSupport::eventTimeoutMs)
#define QTRY_VERIFY2(expr, messageExpression) \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, TestSupport::eventTimeoutMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, TestSupport::eventTimeoutMs)

// Makes a link for the test, or skips the test (saying why) where the system cannot make links.
#define MAKE_LINK_OR_SKIP(target, link)                                                              \
    do {                                                                                           \
        QString sendaluzNoLink;                                                                    \
        if (!TestSupport::makeLink((target), (link), &sendaluzNoLink))                             \
            QSKIP(qPrintable(sendaluzNoLink));                                                     \
    } while (false)

// Makes a FIFO for the test, or skips the test on Windows, whose file system has none.
#ifdef Q_OS_WIN
#define MAKE_FIFO_OR_SKIP(path) QSKIP("Windows has no FIFO in its file system")
#else
#define MAKE_FIFO_OR_SKIP(path) TestSupport::makeFifo(path)
#endif
