#pragma once

#include <QString>

#include <optional>

// The checks of the configuration form. Each answers the message shown under a failing field
// (the toolkit's English texts), or nothing when the value passes.
namespace FormValidators {

// Fails on empty text or text of blanks only.
std::optional<QString> required(const QString &value);
// Fails unless the text is a number: sign, digits, fraction, exponent, NaN or Infinity;
// blanks around it are allowed. Empty text passes (the required check catches it).
std::optional<QString> numeric(const QString &value);
// Fails unless the text, in lower case, is an e-mail address; empty text fails too.
std::optional<QString> email(const QString &value);
// Fails unless the text is a web address (http, https or ftp; the scheme may be left out).
std::optional<QString> url(const QString &value);

bool isNumber(const QString &text);
bool isEmailAddress(const QString &text);
bool isWebAddress(const QString &text);

// The whole number written in the text (optional sign and digits, blanks around it allowed),
// or nothing when the text is anything else or does not fit an int.
std::optional<int> wholeNumber(const QString &text);

} // namespace FormValidators
