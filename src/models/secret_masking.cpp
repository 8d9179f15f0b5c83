#include "models/secret_masking.h"

namespace SecretMasking {

QString hiddenValue()
{
    return QString(8, QChar(maskCharacter));
}

QString maskCardNumber(const QString &cardNumber)
{
    QString masked = cardNumber;
    int digitsKept = 0;
    for (qsizetype i = masked.size() - 1; i >= 0; --i) {
        const QChar c = masked.at(i);
        if (c == u' ' || c == u'-')
            continue;
        if (c.isDigit() && digitsKept < 4) {
            ++digitsKept;
            continue;
        }
        masked[i] = QChar(maskCharacter);
    }
    return masked;
}

QString maskUrlCredentials(const QString &url)
{
    // The authority runs from "//" to the first "/", "?" or "#"; its credentials end at its
    // last "@" (a password may hold "@" itself).
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    const qsizetype start = scheme >= 0 ? scheme + 3 : (url.startsWith(QStringLiteral("//")) ? 2 : -1);
    if (start < 0)
        return url;
    qsizetype end = start;
    while (end < url.size() && url.at(end) != u'/' && url.at(end) != u'?' && url.at(end) != u'#')
        ++end;
    const qsizetype at = url.lastIndexOf(u'@', end - 1);
    if (at < start)
        return url;
    const qsizetype colon = url.indexOf(u':', start);
    const bool hasPassword = colon >= 0 && colon < at;
    return url.left(start) + hiddenValue() + (hasPassword ? u':' + hiddenValue() : QString()) + url.mid(at);
}

namespace {
// A value that is the stored token is hidden wherever it stands.
void hideToken(QString &value, const QString &token)
{
    if (!token.isEmpty() && value == token)
        value = hiddenValue();
}

QString hideWhole(const QString &value)
{
    return value.isEmpty() ? value : hiddenValue();
}
} // namespace

ConfigModel maskedConfig(const ConfigModel &config, const QString &token)
{
    ConfigModel masked = config;
    masked.payment.cardNumber = maskCardNumber(config.payment.cardNumber);
    masked.payment.cvv = hideWhole(config.payment.cvv);
    if (masked.login)
        masked.login->password = hideWhole(config.login->password);
    masked.url = maskUrlCredentials(config.url);

    for (QString *value : {&masked.chromePath, &masked.url, &masked.search.origin, &masked.search.destination,
                           &masked.passenger.name, &masked.passenger.lastnames, &masked.passenger.email,
                           &masked.passenger.phone, &masked.payment.holder, &masked.payment.expiry})
        hideToken(*value, token);
    if (masked.search.date)
        hideToken(masked.search.date->type, token);
    if (masked.login)
        hideToken(masked.login->email, token);
    return masked;
}

RestoredConfig restoredSecrets(const ConfigModel &recorded, const ConfigModel &current)
{
    RestoredConfig restored{recorded, false};
    ConfigModel &config = restored.config;
    const QString hidden = hiddenValue();
    config.payment.cardNumber = current.payment.cardNumber;
    restored.cardDiffers = maskCardNumber(current.payment.cardNumber) != recorded.payment.cardNumber;
    config.payment.cvv = current.payment.cvv;
    if (config.login)
        config.login->password = current.login ? current.login->password : QString();

    // Values hidden because they were the token come back from the current configuration.
    const auto restore = [&hidden](QString &value, const QString &now) {
        if (value == hidden)
            value = now;
    };
    restore(config.chromePath, current.chromePath);
    restore(config.url, current.url);
    // Credentials hidden in the address come back from the current address when it is the same one.
    if (config.url != current.url && config.url == maskUrlCredentials(current.url))
        config.url = current.url;
    restore(config.search.origin, current.search.origin);
    restore(config.search.destination, current.search.destination);
    restore(config.passenger.name, current.passenger.name);
    restore(config.passenger.lastnames, current.passenger.lastnames);
    restore(config.passenger.email, current.passenger.email);
    restore(config.passenger.phone, current.passenger.phone);
    restore(config.payment.holder, current.payment.holder);
    restore(config.payment.expiry, current.payment.expiry);
    if (config.search.date && current.search.date)
        restore(config.search.date->type, current.search.date->type);
    if (config.login && current.login)
        restore(config.login->email, current.login->email);
    return restored;
}

} // namespace SecretMasking

QString SecretMasking::withoutToken(QString text, const QString &token)
{
    constexpr qsizetype shortestHiddenToken = 8;
    if (token.size() >= shortestHiddenToken)
        text.replace(token, hiddenValue());
    return text;
}
