#pragma once

#include "platform/command_lines.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// How a script's process ended. Reported once, after the whole process group has gone.
struct ProcessEnding {
    enum class Kind {
        finished,      // the program ended by itself with `exitCode`
        crashed,       // a signal that this program did not send ended it
        failedToStart, // it never ran; `errorText` says why
        timedOut,      // it ran past its time limit and its group was killed
        stopped,       // stop() was asked and its group was ended
    };
    Kind kind = Kind::failedToStart;
    // The code that the platform reported for the program (ProcessExitCode::reported: a signal
    // gives its number negated); 0 when it never ran.
    int exitCode = 0;
    QString errorText;
};

// One automation script as a child process in a process group of its own, so that whatever the
// script starts (a browser and its helpers) ends with it. POSIX: a new session, plus every
// descendant seen, since a browser driver may start its browser in a session of its own; on Linux
// the program is also the subreaper of its scripts, so a detached child whose parent has ended
// comes to the program instead of the system, and is told apart by a marker in the run's
// environment (runMarkerVariable) that every process of the run inherits. Windows: a Job Object
// that kills its processes when its handle is closed. Every way of ending a run ends the whole
// group: stop(), the time limit, the end of the script itself (what it left behind), and the
// destruction of this object (the program letting go of a run it owns); done() comes only once
// the group has gone, and the dead processes the program adopted have been reaped. The script
// runs at a lower scheduling priority than the program, so that a busy script cannot starve the
// window.
class ScriptProcess : public QObject {
    Q_OBJECT

public:
    // Nice steps below the program (POSIX); Windows uses BELOW_NORMAL_PRIORITY_CLASS.
    static constexpr int niceIncrement = 5;
    // How long, after the group was killed, the end waits for its processes to disappear.
    static constexpr std::chrono::milliseconds groupEndWait{5000};

    // The lines that one read of a stream completes, decoded as UTF-8, in order.
    using LinesHandler = std::function<void(const QStringList &lines)>;

    struct Settings {
        CommandLine command;
        QString workingDirectory;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        std::optional<std::chrono::milliseconds> timeLimit; // none: no limit
        std::chrono::milliseconds stopPause{500};            // between asking the group to end and killing it
        LinesHandler onStandardOutputLines;
        LinesHandler onStandardErrorLines;
    };

    // The variable that marks every process of one run (POSIX).
    static QString runMarkerVariable();

    explicit ScriptProcess(Settings settings, QObject *parent = nullptr);
    ~ScriptProcess() override;
    ScriptProcess(const ScriptProcess &) = delete;
    ScriptProcess &operator=(const ScriptProcess &) = delete;

    // Starts the script; its end comes through done() (a failed start too).
    void start();
    // Asks the whole group to end (SIGTERM), then kills it (SIGKILL) after the stop pause.
    // Nothing happens when the script has ended or is being ended already.
    void stop();
    // Kills the whole group at once, without waiting; done() is not emitted after this.
    void endNow();

    bool hasEnded() const { return m_ending.has_value(); }
    const std::optional<ProcessEnding> &ending() const { return m_ending; }
    // The script's process id while it runs (on POSIX also its group's id); 0 before the start.
    qint64 processId() const { return m_processId; }

Q_SIGNALS:
    void done(const ProcessEnding &ending);

private:
    void setProcessId(qint64 processId);
    void onLeaderFinished();
    void onTimeLimit();
    void askGroupToEnd();
    void killGroup();
    bool groupHasLiveMembers() const;
    void tryFinish();
    void finish(ProcessEnding ending);

    Settings m_settings;
    QProcess *m_process;
    QTimer m_limitTimer;
    QTimer m_pauseTimer;
    QTimer m_groupPoll;
    QElapsedTimer m_sinceKill;
    QElapsedTimer m_sinceGroupGone; // the reaping of what the program adopted waits from here
    qint64 m_processId = 0;
    bool m_leaderEnded = false;
    bool m_groupKilled = false;
    std::optional<ProcessEnding::Kind> m_requestedEnd;
    std::optional<ProcessEnding> m_ending;

    struct PlatformGroup; // the Windows Job Object; on POSIX the group and the descendants seen
    std::unique_ptr<PlatformGroup> m_group;
};
