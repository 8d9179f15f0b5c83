#include "platform/file_io.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

using namespace Qt::StringLiterals;

QString FileIo::errorText(const QFileDevice &file)
{
    const int systemError = errno;
    if (file.error() != QFileDevice::NoError && file.errorString() != u"Unknown error"_s)
        return file.errorString();
    return systemError != 0 ? qt_error_string(systemError) : u"error de entrada/salida"_s;
}

QByteArray FileIo::readAll(const QString &path, qint64 maxBytes)
{
    if (QFileInfo(path).isDir())
        throw PlatformError(u"No se pudo leer el archivo '%1': es una carpeta"_s.arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(u"No se pudo leer el archivo '%1': %2"_s.arg(path, file.errorString()));
    if (maxBytes >= 0 && file.size() > maxBytes)
        throw PlatformError(u"No se pudo leer el archivo '%1': supera el tamaño máximo de %2 bytes"_s.arg(path).arg(maxBytes));
    // Read at most one byte past the limit: a file that grows while it is read is caught too.
    QByteArray bytes = maxBytes >= 0 ? file.read(maxBytes + 1) : file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(u"No se pudo leer el archivo '%1': %2"_s.arg(path, file.errorString()));
    if (maxBytes >= 0 && bytes.size() > maxBytes)
        throw PlatformError(u"No se pudo leer el archivo '%1': supera el tamaño máximo de %2 bytes"_s.arg(path).arg(maxBytes));
    return bytes;
}

void FileIo::writeAll(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(u"No se pudo escribir el archivo '%1': %2"_s.arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(u"No se pudo escribir el archivo '%1': %2"_s.arg(path, errorText(file)));
}
