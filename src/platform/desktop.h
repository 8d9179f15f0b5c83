#pragma once

#include <QString>

#include <QCoroTask>

// The file explorer of the desktop: Windows' explorer, elsewhere the desktop's opener.
namespace Desktop {

// Starts the explorer on a folder, or a file's default program (a report in the browser), and
// waits for it to end; its result is not looked at. Raises ProcessStartError when it cannot be
// started.
[[nodiscard]] QCoro::Task<void> open(QString path);
// Starts the explorer with the file selected, without waiting; nothing is reported.
void showFileInFolder(const QString &filePath);

} // namespace Desktop
