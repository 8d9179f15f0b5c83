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

} // namespace SecretMasking
