#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>

// A team's private Ed25519 key for signing release packages, kept in a file of its own outside
// the repository. The file holds the key's 32-byte seed in base64 on one line; lines that begin
// with "#" are comments. The secret bytes are wiped when the object goes.
class ReleaseSigningKey {
public:
    static ReleaseSigningKey generate();
    // Raises FormatError when the text is not a key file.
    static ReleaseSigningKey fromFileText(const QByteArray &text);

    ReleaseSigningKey(const ReleaseSigningKey &other);
    ReleaseSigningKey &operator=(const ReleaseSigningKey &other);
    ~ReleaseSigningKey();

    QByteArray publicKey() const;
    // The public key in base64, as the build setting and the public key file hold it.
    QString publicKeyText() const;
    // The text of the private key file, a comment line first.
    QByteArray privateFileText() const;

    // The 64-byte detached signature of `message`.
    QByteArray sign(QByteArrayView message) const;
    // The same for the bytes of a file, mapped instead of read; PlatformError when it cannot be.
    QByteArray signFile(const QString &path) const;

private:
    ReleaseSigningKey() = default;
    void deriveFromSeed();

    std::array<unsigned char, 32> m_seed{};
    std::array<unsigned char, 64> m_secretKey{}; // libsodium's form: seed and public key
    std::array<unsigned char, 32> m_publicKey{};
};
