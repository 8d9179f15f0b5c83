#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include <optional>

// SHA-256 of a stream fed piece by piece. It uses the system's libcrypto when that library can
// be loaded (the one Qt's TLS backend loads anyway), whose SHA-256 runs on the processor's SHA
// instructions and is several times faster than QCryptographicHash's portable code: hashing a
// 200 MB update package costs about 0.5 s instead of 2 s. Without libcrypto it falls back to
// QCryptographicHash; both give the same digest.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher &) = delete;
    Sha256Hasher &operator=(const Sha256Hasher &) = delete;

    void addData(QByteArrayView bytes);
    // The 32 bytes of the digest; call once, after the last addData.
    QByteArray result();

    // Whether the fast path is available on this system.
    static bool usesLibcrypto();

private:
    void *m_context = nullptr; // libcrypto's EVP_MD_CTX
    std::optional<QCryptographicHash> m_fallback;
};
