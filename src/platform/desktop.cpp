#include "platform/desktop.h"

#include "platform/command_lines.h"
#include "platform/process_runner.h"

QCoro::Task<void> Desktop::openFolder(QString folderPath)
{
    co_await ProcessRunner::runDirect(CommandLines::openFolder(currentPlatformFlavor(), folderPath));
}

void Desktop::showFileInFolder(const QString &filePath)
{
    ProcessRunner::startDetached(CommandLines::showFileInFolder(currentPlatformFlavor(), filePath));
}
