#pragma once

class QProcess;

namespace ProcessExitCode {
// The exit code of an ended process as the platform reports it. Where signals exist, a process
// ended by one gives the signal's number negated (-9 for a forced kill, -15 for a terminate), so
// it is never mistaken for an exit code that the script chose.
int reported(const QProcess &process);
} // namespace ProcessExitCode
