#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Ed25519 detached signatures of release packages, checked with libsodium. A release publishes
// beside its ZIP the file "<zip name>.sig": the 64 signature bytes in base64, one line. The
// application trusts the public keys built into it; during a key rotation a build carries two.
namespace ReleaseSignature {

constexpr qsizetype publicKeyBytes = 32;
constexpr qsizetype signatureBytes = 64;
// A signature file is one short line; anything much larger is not one.
constexpr qint64 maxSignatureFileBytes = 1024;

// The keys of the build setting: base64 keys separated by commas, blanks around them ignored; an
// empty text gives no key. Raises FormatError naming a key that is not base64 of 32 bytes.
QList<QByteArray> parsePublicKeys(const QString &text);

// The 64 bytes of a signature file's text (base64, blanks and line ends around it ignored).
// Raises FormatError when the text is not that.
QByteArray parseSignature(const QByteArray &text);
// The text of a signature file: base64 and a line feed.
QByteArray signatureText(const QByteArray &signature);

// Whether `signature` is a valid signature of `message` by one of `publicKeys`.
bool verify(const QByteArray &signature, QByteArrayView message, const QList<QByteArray> &publicKeys);
// The same for the bytes of a file, mapped instead of read. Raises PlatformError when the file
// cannot be opened or mapped.
bool verifyFile(const QByteArray &signature, const QString &path, const QList<QByteArray> &publicKeys);

// Initialises libsodium once; raises PlatformError when it cannot be (no usable random source).
void ensureLibraryReady();

} // namespace ReleaseSignature
