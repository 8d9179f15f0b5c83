#include "platform/file_io.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QByteArray FileIo::readAll(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw PlatformError(QStringLiteral("No se pudo leer el archivo '%1': es una carpeta").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("No se pudo leer el archivo '%1': %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(QStringLiteral("No se pudo leer el archivo '%1': %2").arg(path, file.errorString()));
    return bytes;
}

void FileIo::writeAll(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(path, file.errorString()));
}
