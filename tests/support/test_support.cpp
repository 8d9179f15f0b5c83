/*
 * Shared helpers for the tests: they make and read files, links and FIFOs, list folder trees,
 * catch diagnostics, find the dialog in front and start and clean up process trees. Helpers that
 * cannot do their work mostly throw std::runtime_error, so a broken setup ends the test early. The
 * process helpers share a file of process ids: the script from processTreeScript appends to it,
 * pidsInFile parses it, and PidFileKiller ends whatever in it still runs. Code that differs on
 * Windows is chosen at compile time.
 */
#include "test_support.h"

#include "ui/scrim_dialog.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <QJsonDocument>
#include <QJsonValue>

#include <csignal>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TestSupport {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe stops listening when it is destroyed on
    // return, which leaves the port for the caller to bind.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot ask the system for a free loopback port");
    return probe.serverPort();
}

DiagnosticsCapture::DiagnosticsCapture()
{
    // The sink holds `this`, so the object must stay where it is until the destructor has replaced
    // the sink.
    Diagnostics::setSink([this](const QString &line) { m_lines.append(line); });
}

DiagnosticsCapture::~DiagnosticsCapture()
{
    // Without this, the next diagnostic would append to a list that no longer exists.
    Diagnostics::setSink({});
}

QDialog *frontDialog()
{
    if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        return modal;
    // A dialog behind a scrim is no active modal widget, so each top-level window is asked for
    // one; the first found wins.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (ScrimDialog *dialog = ScrimDialog::openOver(window))
            return dialog;
    }
    return nullptr;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A write that takes fewer bytes than given counts as a failure too, so no test goes on with a
    // truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

} // namespace TestSupport

void TestSupport::makeFifo(const QString &path)
{
#ifdef Q_OS_WIN
    // Windows has no FIFO in its file system.
    throw std::runtime_error("no FIFO can be made on Windows: " + path.toStdString());
#else
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + path.toStdString());
#endif
}

QString TestSupport::portablePath(QString path)
{
#ifdef Q_OS_WIN
    path.replace(u'\\', u'/');
#endif
    return path;
}

QStringList TestSupport::portablePaths(QStringList paths)
{
    for (QString &path : paths)
        path = portablePath(std::move(path));
    return paths;
}

bool TestSupport::makeLink(const QString &target, const QString &link, QString *why)
{
#ifdef Q_OS_WIN
    // Windows keeps folder links and file links apart, so the target has to exist before the link
    // for its kind to be seen.
    const DWORD folder = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    const bool made = CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                                          reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                                          folder | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Read at once, before another system call can overwrite it. An error of 0 in `why` means that
    // the call reported success but left no link.
    const DWORD error = made ? 0 : GetLastError();
    // Some systems answer yes without making a reparse point: what counts is what is there.
    if (made && QFileInfo(link).isSymLink())
        return true;
    // Clears away what the call left under the link's name, so that a false answer leaves nothing
    // there.
    if (made)
        QFile::remove(link);
    if (why != nullptr)
        *why = QStringLiteral("this Windows cannot make symbolic links (error %1; Wine 8 has no reparse points, "
                              "Windows needs developer mode)")
                   .arg(error);
    return false;
#else
    Q_UNUSED(why);
    if (!QFile::link(target, link))
        throw std::runtime_error("cannot make the link " + link.toStdString());
    return true;
#endif
}

bool TestSupport::permissionsStopWrites()
{
#ifdef Q_OS_WIN
    return false;
#else
    // Root passes over permission bits, and it is the effective user that the kernel checks.
    return ::geteuid() != 0;
#endif
}

QStringList TestSupport::filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // QDirIterator promises no order; sorting lets a test compare the list with a fixed one.
    files.sort();
    return files;
}

QString TestSupport::sourcePath(const QString &relativePath)
{
    QString root = QStringLiteral(SENDALUZ_SOURCE_DIR);
#ifdef Q_OS_WIN
    // For example, "/src/app" becomes "Z:/src/app"; a root that already names its drive is left
    // alone.
    if (root.startsWith(u'/'))
        root.prepend(QStringLiteral("Z:"));
#endif
    return root + u'/' + relativePath;
}

QByteArray TestSupport::processTreeScript(const QString &pidFile, bool sleeperInOwnSession, bool childLeaves)
{
    // Quotes the path as a JavaScript string by way of JSON: the array ["/tmp/p"] loses its first
    // and last character and leaves "/tmp/p" with its quotes, any special characters escaped.
    const QByteArray file = QJsonDocument::fromVariant(QVariantList{pidFile}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
#ifdef Q_OS_WIN
    // Windows has no sleep program and no signal to ignore: another Node.js waits ("detached" is a
    // console of its own there, still in the script's Job Object).
    const QByteArray sleeperCommand = "process.execPath, ['-e', 'setInterval(() => {}, 1000)']";
#else
    // An ignored signal stays ignored across exec, so the sleep itself withstands SIGTERM. The
    // exec also keeps the process id, so the sleeper.pid written to the file is that of the sleep.
    const QByteArray sleeperCommand = "'sh', ['-c', 'trap \"\" TERM; exec sleep 600']";
#endif
    // The child's source is a template literal within the script, so its text is unescaped once
    // more: four backslashes here become two in the script and one in the child. The ids are
    // appended in the order script, child, sleeper, and "arbol listo" comes after them, so whoever
    // has read that line finds all three in the file.
    return "const { spawn } = require('child_process');\n"
           "const fs = require('fs');\n"
           "const pidFile = " + file + ";\n"
           "fs.appendFileSync(pidFile, process.pid + '\\n');\n"
           "const child = `\n"
           "  const { spawn } = require('child_process');\n"
           "  const fs = require('fs');\n"
           "  fs.appendFileSync(${JSON.stringify(pidFile)}, process.pid + '\\\\n');\n"
           "  const sleeper = spawn(" + sleeperCommand + ", { stdio: 'ignore', detached: "
           + QByteArray(sleeperInOwnSession ? "true" : "false") + " });\n"
           "  fs.appendFileSync(${JSON.stringify(pidFile)}, sleeper.pid + '\\\\n');\n"
           "  console.log('arbol listo');\n"
           + QByteArray(childLeaves ? "  process.exit(0);\n" : "  setInterval(() => {}, 1000);\n") +
           "`;\n"
           "spawn(process.execPath, ['-e', child], { stdio: 'inherit' });\n"
           "setInterval(() => {}, 1000);\n";
}

QList<qint64> TestSupport::pidsInFile(const QString &pidFile)
{
    QList<qint64> pids;
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Text that is no number converts to 0 and is dropped, as is the empty piece after the
        // last newline: "12\n34\n" gives 12 and 34. Keeping only positive ids also matters to
        // kill(), which takes 0 and negative ids for whole groups.
        if (const qint64 pid = line.trimmed().toLongLong(); pid > 0)
            pids.append(pid);
    }
    return pids;
}

#ifdef Q_OS_WIN
// Windows has no /proc and no signals: the process is asked for its exit code, and killed by handle.
bool TestSupport::isProcessAlive(qint64 pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // A process that cannot be opened counts as gone.
    if (!process)
        return false;
    DWORD exitCode = 0;
    const bool alive = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}

TestSupport::PidFileKiller::~PidFileKiller()
{
    // The file is read now and not on construction, so ids written during the test are included.
    for (const qint64 pid : pidsInFile(m_pidFile)) {
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
    }
}
#else
bool TestSupport::isProcessAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // "pid (name) state ...": the name may hold blanks and brackets.
    const qsizetype end = text.lastIndexOf(')');
    // In "42 (my) app) S 1" the last bracket is at 11 and the state "S" at 13. Text cut off before
    // the state counts as dead.
    const char state = end >= 0 && end + 2 < text.size() ? text.at(end + 2) : 'X';
    return state != 'Z' && state != 'X';
}

TestSupport::PidFileKiller::~PidFileKiller()
{
    // SIGKILL, since the sleeper of processTreeScript ignores SIGTERM. The ids are read only now,
    // so those written during the test are included.
    for (const qint64 pid : pidsInFile(m_pidFile)) {
        if (isProcessAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}
#endif

QMap<QString, QByteArray> TestSupport::treeBelow(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    // QDir::System is needed to list links whose target is missing.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The link test must come first, since isDir() follows a link and would record one to a
        // folder as "<dir>".
        const QFileInfo info = it.fileInfo();
        QByteArray content;
        if (info.isSymLink())
            content = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            content = "<dir>";
        else
            content = readFile(path);
        tree.insert(QDir(folder).relativeFilePath(path), content);
    }
    return tree;
}
