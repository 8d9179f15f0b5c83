/*
 * Pairs the current platform's opener command with a way to run it: open awaits its end,
 * showFileInFolder leaves it detached.
 */
#include "platform/desktop.h"

#include "platform/command_lines.h"
#include "platform/process_runner.h"

QCoro::Task<void> Desktop::open(QString path)
{
    co_await ProcessRunner::runDirect(CommandLines::openWithDesktop(currentPlatformFlavor(), path));
}

void Desktop::showFileInFolder(const QString &filePath)
{
    ProcessRunner::startDetached(CommandLines::showFileInFolder(currentPlatformFlavor(), filePath));
}
