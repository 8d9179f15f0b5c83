#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes. Writes go through QSaveFile, so a crash mid-write never leaves a
// truncated file behind. Failures raise PlatformError with the system's own text.
namespace FileIo {
QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &bytes);
} // namespace FileIo
