#pragma once

#include <QString>

#include <stdexcept>

// The command line was not understood: the program prints the reason and the usage text and
// ends with exit code 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &reason) : std::runtime_error(reason.toStdString()), m_reason(reason) {}
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};
