/*
 * Turns the text forms of keys and signatures into raw bytes and checks Ed25519 signatures with
 * libsodium. The parsing functions raise FormatError on malformed text, while a signature that
 * does not match is an ordinary false. File checks map the file and go through the same check as
 * bytes in memory, which readies the library itself, so callers need no set-up call.
 */
#include "platform/release_signature.h"

#include "platform/errors.h"

#include <QFile>

#include <optional>

#include <sodium.h>

static_assert(ReleaseSignature::publicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(ReleaseSignature::signatureBytes == crypto_sign_BYTES);

namespace {

// Strict base64: a text with any other character, or cut short, is refused rather than guessed.
std::optional<QByteArray> decodeBase64(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error to zero bytes, so it has to be refused separately.
    if (!decoded || text.isEmpty())
        return std::nullopt;
    return *decoded;
}

} // namespace

void ReleaseSignature::ensureLibraryReady()
{
    // sodium_init may be called from any thread and any number of times; 1 means already done.
    if (sodium_init() < 0)
        throw PlatformError(QStringLiteral("No se pudo iniciar libsodium"));
}

QList<QByteArray> ReleaseSignature::parsePublicKeys(const QString &text)
{
    QList<QByteArray> keys;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QByteArray base64 = piece.trimmed().toLatin1();
        // Skipping empty parts does not drop a blank one: in "K1, ,K2" the middle piece becomes
        // empty only once trimmed.
        if (base64.isEmpty())
            continue;
        const std::optional<QByteArray> key = decodeBase64(base64);
        if (!key || key->size() != publicKeyBytes)
            throw FormatError(QStringLiteral("La clave pública \"%1\" no es una clave Ed25519 en base64 (32 bytes)")
                                  .arg(piece.trimmed()));
        keys.append(*key);
    }
    return keys;
}

QByteArray ReleaseSignature::parseSignature(const QByteArray &text)
{
    const std::optional<QByteArray> signature = decodeBase64(text.trimmed());
    if (!signature || signature->size() != signatureBytes)
        throw FormatError(QStringLiteral("La firma no es una firma Ed25519 en base64 (64 bytes)"));
    return *signature;
}

QByteArray ReleaseSignature::signatureText(const QByteArray &signature)
{
    return signature.toBase64() + '\n';
}

bool ReleaseSignature::verify(const QByteArray &signature, QByteArrayView message, const QList<QByteArray> &publicKeys)
{
    ensureLibraryReady();
    // libsodium takes bare pointers and reads fixed lengths from them, so the sizes of the
    // signature and of each key are checked before the call.
    if (signature.size() != signatureBytes)
        return false;
    const auto *signatureBytesData = reinterpret_cast<const unsigned char *>(signature.constData());
    const auto *messageData = reinterpret_cast<const unsigned char *>(message.data());
    // One matching key is enough, which lets old and new keys work side by side; an empty list
    // gives false.
    for (const QByteArray &key : publicKeys) {
        if (key.size() != publicKeyBytes)
            continue;
        if (crypto_sign_verify_detached(signatureBytesData, messageData, static_cast<unsigned long long>(message.size()),
                                        reinterpret_cast<const unsigned char *>(key.constData()))
            == 0)
            return true;
    }
    return false;
}

bool ReleaseSignature::verifyFile(const QByteArray &signature, const QString &path, const QList<QByteArray> &publicKeys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("No se pudo abrir el archivo '%1': %2").arg(path, file.errorString()));
    // An empty file cannot be mapped, so it is checked as an empty message.
    if (file.size() == 0)
        return verify(signature, QByteArrayView(), publicKeys);
    // A package of hundreds of megabytes is checked where it lies, without a copy in memory.
    const uchar *bytes = file.map(0, file.size());
    if (!bytes)
        throw PlatformError(QStringLiteral("No se pudo leer el archivo '%1': %2").arg(path, file.errorString()));
    const bool valid = verify(signature, QByteArrayView(reinterpret_cast<const char *>(bytes), file.size()), publicKeys);
    // The mapping must outlast the check, which reads straight from it. If the check throws,
    // closing the file on destruction unmaps it.
    file.unmap(const_cast<uchar *>(bytes));
    return valid;
}
