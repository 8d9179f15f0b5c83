/*
 * Turns a list of entries into a ZIP file, or into its bytes by way of a temporary file. Each
 * libzip call goes through a check that throws with the archive's own error text. libzip writes
 * the archive only in zip_close, so the entries must outlive that call.
 */
#include "zip_fixture.h"

#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <stdexcept>

namespace {

void check(bool ok, zip_t *archive, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("zip fixture: ") + what + ": " + zip_strerror(archive));
}

void addEntry(zip_t *archive, const ZipFixture::Entry &entry)
{
    const QByteArray name = entry.name.toUtf8();
    zip_int64_t index = -1;
    if (entry.name.endsWith(u'/')) {
        index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        check(index >= 0, archive, "add folder");
        return;
    }
    // The bytes stay alive until zip_close: they belong to the caller's list.
    zip_source_t *source = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
    check(source != nullptr, archive, "source");
    // With ZIP_FL_OVERWRITE, a repeated file name replaces the earlier entry.
    index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // The archive owns the source only once the add has succeeded; until then it must be freed
    // here.
    if (index < 0)
        zip_source_free(source);
    check(index >= 0, archive, "add file");
    check(zip_set_file_compression(archive, zip_uint64_t(index), entry.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0,
          archive, "compression");
    // 0100000 marks a regular file. The Unix mode belongs in the upper 16 bits of the attributes,
    // hence the shift.
    const zip_uint32_t mode = entry.executable ? 0100755 : 0100644;
    check(zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) == 0, archive,
          "attributes");
}

} // namespace

void ZipFixture::write(const QString &path, const QList<Entry> &entries)
{
    QFile::remove(path);
    int errorCode = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive)
        throw std::runtime_error("zip fixture: cannot create " + path.toStdString());
    for (const Entry &entry : entries)
        addEntry(archive, entry);
    check(zip_close(archive) == 0, archive, "close");
}

QByteArray ZipFixture::bytes(const QList<Entry> &entries)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fixture.zip"));
    write(path, entries);
    // Read before the temporary folder is deleted on return.
    return TestSupport::readFile(path);
}
