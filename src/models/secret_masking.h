#pragma once

#include "models/config_model.h"

#include <QString>

// The configuration as it may be written or shown outside the program's own memory: run records,
// reports, JUnit files and screens. A card number keeps only its last four digits, the CVV and the
// login password are hidden whole, a user name and password inside the web address are hidden, and
// any value equal to the stored Git token is hidden too.
namespace SecretMasking {
inline constexpr char16_t maskCharacter = u'*';
// Hidden values of any length show as this text, so their length is not given away.
QString hiddenValue();
// Every character but the last four digits becomes the mask character; spaces and dashes stay.
QString maskCardNumber(const QString &cardNumber);
// "https://user:token@host/" gives "https://********:********@host/"; the rest of the address is
// kept as written, and an address without credentials is returned unchanged.
QString maskUrlCredentials(const QString &url);
ConfigModel maskedConfig(const ConfigModel &config, const QString &token = {});
// The text with every occurrence of the token hidden. Tokens shorter than eight characters are
// left alone: hiding them would hide ordinary words.
QString withoutToken(QString text, const QString &token);

// A recorded (masked) configuration made runnable again: every hidden value is taken from the
// current configuration. `cardDiffers` tells whether the recorded card's last digits differ from
// the current card's, in which case the current card is used and the run is not quite the same.
struct RestoredConfig {
    ConfigModel config;
    bool cardDiffers = false;
};
RestoredConfig restoredSecrets(const ConfigModel &recorded, const ConfigModel &current);
} // namespace SecretMasking
