#pragma once

#include <QString>

#include <QCoroTask>

// The file explorer of the desktop: Windows' explorer, elsewhere the desktop's opener.
namespace Desktop {

// Starts the explorer on a folder and waits for it to end; its result is not looked at.
// Raises ProcessStartError when the explorer cannot be started.
QCoro::Task<void> openFolder(QString folderPath);
// Starts the explorer with the file selected, without waiting; nothing is reported.
void showFileInFolder(const QString &filePath);

} // namespace Desktop
