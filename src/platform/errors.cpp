/*
 * Stores messages as UTF-8 in what(), from which errorText reads them back; AppError also keeps
 * its sentence without the prefix.
 */
#include "platform/errors.h"

AppError::AppError(const QString &message)
    : std::runtime_error(("Exception: " + message).toStdString()), m_message(message)
{
}

PlatformError::PlatformError(const QString &text) : std::runtime_error(text.toStdString()) {}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString currentErrorText()
{
    try {
        // Rethrows the exception being handled; with none, this ends the program.
        throw;
    } catch (const std::exception &error) {
        return errorText(error);
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}
