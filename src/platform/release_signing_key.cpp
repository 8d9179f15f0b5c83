/*
 * Creates or loads an Ed25519 signing key and signs bytes or whole files with it. Both ways of
 * making a key ready libsodium, fill the seed and then derive the key pair from it, and the
 * default constructor is private, so the other methods can rely on a complete key. Only the seed
 * is written to the key file, because the same seed always gives the same pair.
 */
#include "platform/release_signing_key.h"

#include "platform/errors.h"
#include "platform/release_signature.h"

#include <QFile>
#include <QList>

#include <sodium.h>

// The header sizes its arrays with plain numbers; this ties them to the lengths that libsodium
// reads and writes.
static_assert(crypto_sign_SEEDBYTES == 32 && crypto_sign_SECRETKEYBYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);

ReleaseSigningKey ReleaseSigningKey::generate()
{
    ReleaseSignature::ensureLibraryReady();
    ReleaseSigningKey key;
    randombytes_buf(key.m_seed.data(), key.m_seed.size());
    key.deriveFromSeed();
    return key;
}

ReleaseSigningKey ReleaseSigningKey::fromFileText(const QByteArray &text)
{
    QList<QByteArray> keyLines;
    for (const QByteArray &line : text.split('\n')) {
        // Trimming also removes the carriage return of files with Windows line ends.
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            keyLines.append(trimmed);
    }
    // The count is tested first because first() must not be called on an empty list.
    const auto seed = keyLines.size() == 1
                          ? QByteArray::fromBase64Encoding(keyLines.first(), QByteArray::AbortOnBase64DecodingErrors)
                          : QByteArray::FromBase64Result{};
    if (keyLines.size() != 1 || !seed || seed.decoded.size() != 32)
        throw FormatError(QStringLiteral("El archivo no es una clave privada de firma (una línea con 32 bytes en base64)"));
    ReleaseSignature::ensureLibraryReady();
    ReleaseSigningKey key;
    // The copy has no bound of its own: the check for 32 bytes above keeps it inside the seed
    // array.
    std::copy(seed.decoded.cbegin(), seed.decoded.cend(), key.m_seed.begin());
    key.deriveFromSeed();
    return key;
}

ReleaseSigningKey::ReleaseSigningKey(const ReleaseSigningKey &other) = default;
ReleaseSigningKey &ReleaseSigningKey::operator=(const ReleaseSigningKey &other) = default;

ReleaseSigningKey::~ReleaseSigningKey()
{
    // Each copy holds its own secret bytes and wipes them here; sodium_memzero is used because a
    // plain memset before destruction may be optimised away.
    sodium_memzero(m_seed.data(), m_seed.size());
    sodium_memzero(m_secretKey.data(), m_secretKey.size());
}

void ReleaseSigningKey::deriveFromSeed()
{
    crypto_sign_seed_keypair(m_publicKey.data(), m_secretKey.data(), m_seed.data());
}

QByteArray ReleaseSigningKey::publicKey() const
{
    return QByteArray(reinterpret_cast<const char *>(m_publicKey.data()), qsizetype(m_publicKey.size()));
}

QString ReleaseSigningKey::publicKeyText() const
{
    return QString::fromLatin1(publicKey().toBase64());
}

QByteArray ReleaseSigningKey::privateFileText() const
{
    const QByteArray seed(reinterpret_cast<const char *>(m_seed.data()), qsizetype(m_seed.size()));
    return "# Clave privada de firma de versiones de Sendaluz Bot QA: guárdala fuera del repositorio.\n"
           + seed.toBase64() + '\n';
}

QByteArray ReleaseSigningKey::sign(QByteArrayView message) const
{
    // Left uninitialised because signing fills all 64 bytes; the length is fixed, so null is
    // passed for the length output.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.data()),
                         static_cast<unsigned long long>(message.size()), m_secretKey.data());
    return signature;
}

QByteArray ReleaseSigningKey::signFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("No se pudo abrir el archivo '%1': %2").arg(path, file.errorString()));
    // Mapping zero bytes fails, so an empty file is signed as an empty message, just as verifyFile
    // checks it.
    if (file.size() == 0)
        return sign(QByteArrayView());
    const uchar *bytes = file.map(0, file.size());
    if (!bytes)
        throw PlatformError(QStringLiteral("No se pudo leer el archivo '%1': %2").arg(path, file.errorString()));
    const QByteArray signature = sign(QByteArrayView(reinterpret_cast<const char *>(bytes), file.size()));
    file.unmap(const_cast<uchar *>(bytes));
    return signature;
}
