#include "platform/process_exit_code.h"

#include <QProcess>

int ProcessExitCode::reported(const QProcess &process)
{
#ifdef Q_OS_WIN
    // A forced kill ends the process with the code that the killer chose; there is no signal.
    return process.exitCode();
#else
    if (process.exitStatus() == QProcess::CrashExit)
        return -process.exitCode();
    return process.exitCode();
#endif
}
