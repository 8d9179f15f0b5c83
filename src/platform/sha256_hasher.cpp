/*
 * Computes SHA-256 through functions resolved from libcrypto at run time, or through
 * QCryptographicHash when these cannot be used. The constructor settles the way for the object's
 * whole life: either m_context is set or m_fallback holds a value, and addData() and result()
 * branch on the latter. The table of functions is looked up once per process and shared by the
 * hashers.
 */
#include "platform/sha256_hasher.h"

#include <QLibrary>
#include <QStringList>

#include <memory>

namespace {

// The few libcrypto functions that a digest needs; they exist unchanged in OpenSSL 1.1 and 3.
struct Libcrypto {
    using NewContext = void *(*)();
    using FreeContext = void (*)(void *);
    using Sha256 = const void *(*)();
    using DigestInit = int (*)(void *, const void *, void *);
    using DigestUpdate = int (*)(void *, const void *, size_t);
    using DigestFinal = int (*)(void *, unsigned char *, unsigned int *);

    NewContext newContext = nullptr;
    FreeContext freeContext = nullptr;
    Sha256 sha256 = nullptr;
    DigestInit init = nullptr;
    DigestUpdate update = nullptr;
    DigestFinal final = nullptr;
    // Kept with the functions; QLibrary's destructor leaves the library loaded, as the functions
    // are used for the life of the process.
    std::shared_ptr<QLibrary> library;

    // One missing function rules the library out, since a digest needs all six.
    bool complete() const { return newContext && freeContext && sha256 && init && update && final; }
};

Libcrypto loadLibcrypto()
{
    const QList<QPair<QString, QString>> candidates{
        {QStringLiteral("crypto"), QStringLiteral("3")},
        {QStringLiteral("crypto"), QStringLiteral("1.1")},
        {QStringLiteral("libcrypto-3-x64"), QString()},
        {QStringLiteral("libcrypto-1_1-x64"), QString()},
    };
    // The first candidate with a complete table wins, so version 3 is preferred to 1.1 under the
    // same name.
    for (const auto &[name, version] : candidates) {
        auto library = std::make_shared<QLibrary>(name, version);
        if (!library->load())
            continue;
        Libcrypto functions;
        functions.library = library;
        functions.newContext = reinterpret_cast<Libcrypto::NewContext>(library->resolve("EVP_MD_CTX_new"));
        functions.freeContext = reinterpret_cast<Libcrypto::FreeContext>(library->resolve("EVP_MD_CTX_free"));
        functions.sha256 = reinterpret_cast<Libcrypto::Sha256>(library->resolve("EVP_sha256"));
        functions.init = reinterpret_cast<Libcrypto::DigestInit>(library->resolve("EVP_DigestInit_ex"));
        functions.update = reinterpret_cast<Libcrypto::DigestUpdate>(library->resolve("EVP_DigestUpdate"));
        functions.final = reinterpret_cast<Libcrypto::DigestFinal>(library->resolve("EVP_DigestFinal_ex"));
        if (functions.complete())
            return functions;
        library->unload();
    }
    // A table of null pointers makes complete() false, which sends each hasher to the fallback.
    return {};
}

const Libcrypto &libcrypto()
{
    // Initialised once, even with several threads calling; a failed search is remembered too and
    // not repeated.
    static const Libcrypto functions = loadLibcrypto();
    return functions;
}

} // namespace

Sha256Hasher::Sha256Hasher()
{
    const Libcrypto &functions = libcrypto();
    if (functions.complete()) {
        m_context = functions.newContext();
        if (m_context && functions.init(m_context, functions.sha256(), nullptr) == 1)
            return;
        if (m_context)
            functions.freeContext(m_context);
        // Cleared after the free, or the destructor would free the same context again.
        m_context = nullptr;
    }
    m_fallback.emplace(QCryptographicHash::Sha256);
}

Sha256Hasher::~Sha256Hasher()
{
    if (m_context)
        libcrypto().freeContext(m_context);
}

void Sha256Hasher::addData(QByteArrayView bytes)
{
    if (m_fallback) {
        m_fallback->addData(bytes);
        return;
    }
    libcrypto().update(m_context, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256Hasher::result()
{
    if (m_fallback)
        return m_fallback->result();
    // EVP_DigestFinal_ex writes straight into this buffer, so it must already have the 32 bytes of
    // a SHA-256 digest.
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    libcrypto().final(m_context, reinterpret_cast<unsigned char *>(digest.data()), &length);
    // With length at 32 nothing is cut; were it still 0, the result would be empty.
    digest.truncate(int(length));
    return digest;
}

bool Sha256Hasher::usesLibcrypto()
{
    // May itself trigger the library search. True means the functions were found; a hasher whose
    // context cannot be set up still falls back.
    return libcrypto().complete();
}
