// The ZIP reader over any bytes: the archive is opened, its names checked and its entries
// unpacked into a fresh folder; whatever happens, nothing appears beside that folder and nothing
// crashes. Errors (PlatformError, AppError) are the expected answer to a damaged archive.
#include "platform/errors.h"
#include "platform/zip_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 unpackLimit = 8 * 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        std::abort();
    const QString archive = scratch.filePath(QStringLiteral("package.zip"));
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    try {
        const ZipReader reader(archive);
        reader.entryNames();
        reader.extractAllTo(scratch.filePath(QStringLiteral("extracted")), unpackLimit);
    } catch (const PlatformError &) {
    } catch (const AppError &) {
    }
    // Only the archive and the target folder may exist in the scratch folder.
    const QStringList beside = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : beside) {
        if (name != QStringLiteral("package.zip") && name != QStringLiteral("extracted"))
            std::abort();
    }
    return 0;
}
