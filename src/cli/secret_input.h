#pragma once

#include <QString>

#include <optional>

// Reads one secret line from standard input: when it is a terminal, after a prompt on standard
// error and without echoing what is typed; otherwise the first line piped in. The line ending is
// not part of the secret. Nothing when the input ended before any character.
namespace SecretInput {
std::optional<QString> readLine(const QString &prompt);
} // namespace SecretInput
