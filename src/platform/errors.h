#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// The application's own failures carry a Spanish sentence; their text, wherever it is shown or
// logged, is "Exception: " followed by that sentence.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Failures of the platform (files, processes, decoders) carry their own text unchanged.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString &text);
};

// A configuration or document that does not have the expected shape.
class FormatError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The text that is shown or logged for any caught error.
QString errorText(const std::exception &error);
// The same for the exception being handled (call inside a catch block).
QString currentErrorText();
