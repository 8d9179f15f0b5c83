// labels: unit
#include "platform/zip_reader.h"
#include "platform/zip_writer.h"
#include "platform/folder_listing.h"
#include "platform/script_run_marker.h"
#include "services/evidence_scanner.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <zip.h>

using namespace Qt::StringLiterals;
using TestSupport::readFile;
using TestSupport::runTask;
using TestSupport::writeFile;

namespace {

// The path is made up and nothing exists on disk: sorting works on the values alone. Without a
// date argument the folder carries an invalid QDateTime, which is fine for tests that sort by size
// or name.
EvidenceFolder folderWith(const QString &name, qint64 size, const QDateTime &date = {})
{
    return EvidenceFolder(u"/e/"_s + name, name, date, 1, size, {});
}

// Keeps the order of the list, so one comparison checks both the content and the sorting.
QList<qint64> sizesOf(const QList<EvidenceFolder> &folders)
{
    QList<qint64> sizes;
    for (const EvidenceFolder &folder : folders)
        sizes.append(folder.totalSize());
    return sizes;
}

// Like sizesOf, it keeps list order; tests for which the order does not matter sort the result
// themselves.
QStringList namesOf(const QList<EvidenceFolder> &folders)
{
    QStringList names;
    for (const EvidenceFolder &folder : folders)
        names.append(folder.scriptName());
    return names;
}

// The compression method that libzip reads back for every entry, in archive order.
QList<int> compressionMethods(const QString &archivePath)
{
    QList<int> methods;
    int errorCode = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &errorCode);
    // An archive that cannot be opened gives an empty list, which then fails the caller's
    // comparison with the expected methods.
    if (!archive)
        return methods;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        methods.append(stat.comp_method);
    }
    // Closes the archive without writing anything back, which is all that a read-only handle
    // needs.
    zip_discard(archive);
    return methods;
}

// A name that is not UTF-8, as another system or a script may leave one: made with the raw bytes.
QString makeFolderWithRawName(const QString &parent, const QByteArray &rawName)
{
    // Only the parent goes through encodeName. The raw name is joined as bytes, because a QString
    // could not carry the invalid ones unchanged.
    const QByteArray path = QFile::encodeName(parent) + '/' + rawName;
    // A narrow path is taken byte for byte where names are bytes; POSIX mkdir exists only there.
    std::error_code error;
    // create_directory returns false for an error and also for a folder that already exists; both
    // end the whole test program here, since QVERIFY cannot be used in a function that returns a
    // value.
    if (!std::filesystem::create_directory(std::filesystem::path(path.toStdString()), error))
        qFatal("cannot make the folder %s", path.constData());
    // Returns the name as Qt decodes it, so that the caller can look for the same text in
    // messages.
    return QFile::decodeName(path);
}

// QTemporaryDir cannot remove what it cannot name: the test removes it by its bytes.
void removeRawNamed(const QString &folder, const QByteArray &rawName)
{
    // C's remove() takes a file or, on POSIX, an empty folder, so a folder made with a raw name
    // must stay empty. A missing name is no problem: the result is ignored, which lets a scope
    // guard call this whether or not the file was made.
    const QByteArray path = QFile::encodeName(folder) + '/' + rawName;
    ::remove(path.constData());
}

// A name that cannot be opened and a short write both stop the program, as a test that went on
// would check the wrong thing.
void writeRawNamedFile(const QString &folder, const QByteArray &rawName, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + rawName;
    FILE *file = std::fopen(path.constData(), "wb");
    if (!file || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) != size_t(bytes.size()))
        qFatal("cannot write %s", path.constData());
    std::fclose(file);
}

} // namespace

// Checks the scanner, the deletion rules and the ZIP export against real files in temporary
// folders, which each test makes for itself. Asynchronous scans go through runTask, whose outcome
// holds either an error or a value, so failed() is checked before the value is read. Several tests
// need links, FIFOs or raw names and are skipped or cut down where the system has none.
class TestEvidenceScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "Limpiar > N días" takes the folders dated strictly before the limit, in list order.
    void foldersOlderThan()
    {
        // The present moment is passed in, so the result does not depend on the clock of the
        // machine.
        const QDateTime now(QDate(2024, 3, 14), QTime(10, 0));
        // Five days before 14 March 10:00 is 9 March 10:00. The folder dated exactly then must
        // stay; the one a second earlier goes.
        const QDateTime limit = now.addDays(-5);
        auto folder = [](const QString &name, const QDateTime &date, int images, qint64 bytes) {
            return EvidenceFolder(u"/ev/"_s + name, name, date, images, bytes, {});
        };
        // The counts and sizes tell which folders were added up: 2 + 3 images and 200 + 30 bytes.
        // Had atLimit been taken as well, the sums would be 9 and 4230.
        const QList<EvidenceFolder> folders{folder(u"new"_s, now, 1, 10), folder(u"older"_s, limit.addSecs(-1), 2, 200),
                                            folder(u"atLimit"_s, limit, 4, 4000), folder(u"oldest"_s, limit.addDays(-30), 3, 30)};
        const EvidenceScanner::OldFolders old = EvidenceScanner::foldersOlderThan(folders, 5, now);
        QStringList names;
        for (const EvidenceFolder &f : old.folders)
            names.append(f.scriptName());
        QCOMPARE(names, QStringList({u"older"_s, u"oldest"_s}));
        QCOMPARE(old.imageCount, 5);
        QCOMPARE(old.totalSize, 230);
        // With 60 days the limit is 14 January, and even the oldest folder, of 8 February, is
        // newer.
        QVERIFY(EvidenceScanner::foldersOlderThan(folders, 60, now).folders.isEmpty());
    }

    // The last extension of the file name decides, in any letter case, and of the formats tried
    // here only png, jpg and jpeg count. No file has to exist: the rows are plain strings, one of
    // them with Windows separators.
    void recognisesImageFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("image");
        QTest::newRow("png") << u"/e/run/shot.png"_s << true;
        QTest::newRow("upper-case PNG") << u"/e/run/CAPTURA.PNG"_s << true;
        QTest::newRow("jpg") << u"C:\\e\\run\\a.jpg"_s << true;
        QTest::newRow("JPEG") << u"a.JPEG"_s << true;
        QTest::newRow("gif") << u"a.gif"_s << false;
        QTest::newRow("bmp") << u"a.bmp"_s << false;
        QTest::newRow("webp") << u"a.webp"_s << false;
        // A name that merely equals an extension has no dot, so it has none.
        QTest::newRow("no extension") << u"png"_s << false;
        // The dot belongs to the folder: looking for the last dot in the whole path would find the
        // wrong name.
        QTest::newRow("dot in folder only") << u"/e/run.png/shot"_s << false;
        QTest::newRow("png inside the name") << u"a.png.txt"_s << false;
    }
    void recognisesImageFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, image);
        QCOMPARE(EvidenceScanner::isImageFile(path), image);
    }

    // Each row sits on or near a change of unit. Below 1024 the bytes are shown whole; from there
    // on the value has one decimal, in KB up to 1048575 bytes and in MB above.
    void formatsBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"0 B"_s;
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("1024") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.5 KB"_s;
        // 3000 / 1024 is 2.93, shown as 2.9.
        QTest::newRow("3000") << qint64(3000) << u"2.9 KB"_s;
        // One byte short of a megabyte: the unit is chosen from the bytes before rounding, so
        // 1023.999 is shown as 1024.0 and stays in KB.
        QTest::newRow("1048575") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::newRow("1048576") << qint64(1048576) << u"1.0 MB"_s;
        // The first factor is a qint64 so that the product is computed in 64 bits; 5368709120 does
        // not fit in an int. Gigabytes are still written in MB.
        QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << u"5120.0 MB"_s;
    }
    void formatsBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(EvidenceScanner::formatBytes(bytes), text);
    }

    // The text depends on the number of full 24-hour spans since the date, not on calendar days: 0
    // reads Hoy, 1 reads Ayer, 2 to 6 give the number of days, and from 7 on the full date is
    // written.
    void formatsDatesInSpansOf24Hours_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        constexpr qint64 hour = 3600;
        // now is 2024-03-14 10:00:00
        QTest::newRow("just now") << qint64(0) << u"Hoy 10:00"_s;
        // This is 13 March at 10:01, the day before on the calendar, but no full span has passed
        // yet.
        QTest::newRow("23 h 59 min ago") << 24 * hour - 60 << u"Hoy 10:01"_s;
        QTest::newRow("exactly 24 h ago") << 24 * hour << u"Ayer 10:00"_s;
        QTest::newRow("25 h ago") << 25 * hour << u"Ayer 09:00"_s;
        QTest::newRow("47 h ago") << 47 * hour << u"Ayer 11:00"_s;
        QTest::newRow("48 h ago") << 48 * hour << u"2 días atrás"_s;
        // 167 hours are 6.96 spans, and the fraction is dropped.
        QTest::newRow("6 d 23 h ago") << (6 * 24 + 23) * hour << u"6 días atrás"_s;
        QTest::newRow("exactly 7 d ago") << 7 * 24 * hour << u"07/03/2024 10:00"_s;
        // Dates ahead give negative spans that are cut towards zero: -23 / 24 becomes 0 and reads
        // as today, although the date is 15 March.
        QTest::newRow("23 h ahead") << -23 * hour << u"Hoy 09:00"_s;
        // -30 / 24 is -1.25 and becomes -1; rounding down would give -2. The negative number goes
        // into the text as it is.
        QTest::newRow("30 h ahead") << -30 * hour << u"-1 días atrás"_s;
    }
    void formatsDatesInSpansOf24Hours()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // UTC has no daylight saving changes, so the hours taken off show up unchanged in the
        // clock times expected above.
        const QDateTime now(QDate(2024, 3, 14), QTime(10, 0), Qt::UTC);
        QCOMPARE(EvidenceScanner::formatDate(now.addSecs(-secondsAgo), now), text);
    }

    void runJustBeforeMidnightStillReadsToday()
    {
        const QDateTime date(QDate(2024, 3, 13), QTime(23, 50));
        // The second argument is 00:10 on the next day. Only 20 minutes have passed, so the change
        // of date does not count.
        QCOMPARE(EvidenceScanner::formatDate(date, date.addSecs(20 * 60)), u"Hoy 23:50"_s);
    }

    // The folder name carries script, date, time and an id, joined by underscores, and the first
    // three show up in the summary. Images count only when they lie directly in the folder: 1000 +
    // 2000 bytes, without the 5000 of the log and the 700 of the picture in sub.
    void summarisesAFolderFromItsNameAndImages()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(u"boletoredondo_2024-03-07_14-05-09_a1b2c3d4"_s);
        writeFile(folder + u"/1.png"_s, QByteArray(1000, 'a'));
        writeFile(folder + u"/2.PNG"_s, QByteArray(2000, 'b'));
        writeFile(folder + u"/log.txt"_s, QByteArray(5000, 'c'));
        writeFile(folder + u"/sub/3.png"_s, QByteArray(700, 'd'));

        const auto outcome = runTask(EvidenceScanner::getEvidenceFolderInfo(folder));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        const EvidenceFolder &info = *outcome.value;
        QCOMPARE(info.path(), folder);
        QCOMPARE(info.scriptName(), u"boletoredondo"_s);
        // The date comes from the name; the folder itself was modified just now, so the two cannot
        // be confused.
        QCOMPARE(info.date(), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
        QCOMPARE(info.imageCount(), 2);
        QCOMPARE(info.totalSize(), qint64(3000));
        QCOMPARE(EvidenceScanner::formatBytes(info.totalSize()), u"2.9 KB"_s);
        QStringList images = TestSupport::portablePaths(info.imagePaths());
        // The summary's own order is not part of this check, so the paths are sorted before they
        // are compared.
        images.sort();
        QCOMPARE(images, (QStringList{folder + u"/1.png"_s, folder + u"/2.PNG"_s}));
    }

    // Two fallbacks are separate here. With fewer than three parts between underscores the script
    // is unknown; with three or more the first part is the script name, even when no date can be
    // read from the others.
    void namesWithoutADateFallBackToTheModificationTime_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("scriptName");
        QTest::newRow("one part") << u"pruebas"_s << u"Desconocido"_s;
        // The date in it is well formed, but two parts are too few for the name to be used at all.
        QTest::newRow("two parts") << u"boleto_2024-03-07"_s << u"Desconocido"_s;
        QTest::newRow("no date in the parts") << u"a_b_c"_s << u"a"_s;
        // Has the right shape, but February has no 31st: the digits must also form a real date.
        QTest::newRow("impossible date") << u"x_2024-02-31_10-00-00_id"_s << u"x"_s;
        QTest::newRow("digits missing") << u"x_2024-3-7_14-05-09_id"_s << u"x"_s;
        QTest::newRow("letters for digits") << u"x_2024-03-0a_14-05-09_id"_s << u"x"_s;
    }
    void namesWithoutADateFallBackToTheModificationTime()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, scriptName);
        QTemporaryDir root;
        const QString folder = root.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        const EvidenceFolder info = EvidenceScanner::folderInfo(folder);
        QCOMPARE(info.scriptName(), scriptName);
        // Nothing is written into the folder after it is made, so its modification time is the
        // same here as it was when folderInfo read it.
        QCOMPARE(info.date(), QFileInfo(folder).lastModified());
        QCOMPARE(info.imageCount(), 0);
    }

    // A root that does not exist yet is an empty history and not an error, as the first scan
    // shows. The second finds three folders: the one without images is listed too, under the name
    // for unknown scripts, while notes.txt is passed over.
    void scansEveryFolderOfTheRootAndIgnoresFiles()
    {
        QTemporaryDir workspace;
        const QString root = EvidenceScanner::evidenceRoot(workspace.path());
        QCOMPARE(root, workspace.path() + QDir::separator() + u"evidencias"_s);

        auto missing = runTask(EvidenceScanner::loadEvidenceFolders(root));
        QVERIFY2(!missing.failed(), qPrintable(missing.error));
        QVERIFY(missing.value->folders.isEmpty());

        writeFile(root + u"/a_2024-01-01_10-00-00_11111111/x.jpg"_s, "1");
        writeFile(root + u"/b_2024-01-02_10-00-00_22222222/y.png"_s, "22");
        writeFile(root + u"/notes.txt"_s, "not a folder");
        QVERIFY(QDir().mkpath(root + u"/empty"_s));
        const auto outcome = runTask(EvidenceScanner::loadEvidenceFolders(root));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QStringList names = namesOf(outcome.value->folders);
        // Sorting goes by character code, which puts the capital D before the small letters.
        names.sort();
        QCOMPARE(names, (QStringList{u"Desconocido"_s, u"a"_s, u"b"_s}));
    }

    // Unlike a missing root, one that exists but is a file makes the scan fail, and the message
    // must name the path.
    void aRootThatCannotBeListedFailsTheScan()
    {
        QTemporaryDir workspace;
        const QString root = EvidenceScanner::evidenceRoot(workspace.path());
        writeFile(root, "a file where the folder should be");
        const auto outcome = runTask(EvidenceScanner::loadEvidenceFolders(root));
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.error.contains(root), qPrintable(outcome.error));
    }

    // The last argument of sortFolders is true for descending order. The first list is neither in
    // size nor in name order, so each call has to move something.
    void sortsBySizeNameAndDate()
    {
        QList<EvidenceFolder> folders{folderWith(u"b"_s, 10), folderWith(u"c"_s, 30), folderWith(u"a"_s, 20)};
        EvidenceScanner::sortFolders(folders, u"size"_s, true);
        QCOMPARE(sizesOf(folders), (QList<qint64>{30, 20, 10}));
        EvidenceScanner::sortFolders(folders, u"size"_s, false);
        QCOMPARE(sizesOf(folders), (QList<qint64>{10, 20, 30}));

        folders.append(folderWith(u"Desconocido"_s, 5));
        EvidenceScanner::sortFolders(folders, u"name"_s, false);
        // Names compare by character code: D is 68 and a is 97, so the unknown scripts come first
        // and not between c and e.
        QCOMPARE(namesOf(folders), (QStringList{u"Desconocido"_s, u"a"_s, u"b"_s, u"c"_s}));
        // An unknown key leaves the list untouched. Descending is asked for on purpose: falling
        // back to the name would have reversed the list.
        EvidenceScanner::sortFolders(folders, u"unknown"_s, true);
        QCOMPARE(namesOf(folders), (QStringList{u"Desconocido"_s, u"a"_s, u"b"_s, u"c"_s}));

        const QDateTime base(QDate(2024, 3, 1), QTime(12, 0));
        QList<EvidenceFolder> dated{folderWith(u"old"_s, 1, base), folderWith(u"new"_s, 1, base.addDays(2)),
                                    folderWith(u"mid"_s, 1, base.addDays(1))};
        EvidenceScanner::sortFolders(dated, u"date"_s, true);
        QCOMPARE(namesOf(dated), (QStringList{u"new"_s, u"mid"_s, u"old"_s}));
    }

    // Codes decide here as well: B (66), a (97), b (98). An order that ignored case would start
    // with a.JPG. Text files and images in subfolders are left out, and a missing folder gives an
    // empty list instead of an error.
    void listsPanelImagesSortedByCharacterCodes()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(u"b.png"_s), "b");
        writeFile(folder.filePath(u"a.JPG"_s), "a");
        writeFile(folder.filePath(u"c.txt"_s), "c");
        writeFile(folder.filePath(u"B.jpeg"_s), "B");
        writeFile(folder.filePath(u"x/inner.png"_s), "x");
        QCOMPARE(TestSupport::portablePaths(EvidenceScanner::sortedImagePaths(folder.path())),
                 (QStringList{folder.filePath(u"B.jpeg"_s), folder.filePath(u"a.JPG"_s), folder.filePath(u"b.png"_s)}));
        QVERIFY(EvidenceScanner::sortedImagePaths(folder.filePath(u"missing"_s)).isEmpty());
    }

    void deletesOnlyFoldersDirectlyBelowTheRoot()
    {
        QTemporaryDir workspace;
        const QString root = workspace.filePath(u"evidencias"_s);
        const QString outside = workspace.filePath(u"precious"_s);
        writeFile(outside + u"/keep.png"_s, "keep");
        writeFile(root + u"/run_2024-01-01_10-00-00_abcdef01/a.png"_s, "a");
        writeFile(root + u"/run_2024-01-01_10-00-00_abcdef01/sub/b.png"_s, "b");
        MAKE_LINK_OR_SKIP(outside, root + u"/link_2024-01-01_10-00-00_00000000"_s);

        // One path for each way out of the rule: climbing out with "..", a folder elsewhere, the
        // root itself, a link directly below the root, and a folder two levels down.
        const QStringList refused{root + u"/../precious"_s, outside, root, root + u"/link_2024-01-01_10-00-00_00000000"_s,
                                  root + u"/run_2024-01-01_10-00-00_abcdef01/sub"_s};
        for (const QString &path : refused) {
            // Written out instead of using the exception macro because the message is checked too;
            // QFAIL ends the test as soon as a deletion goes through.
            try {
                EvidenceScanner::deleteEvidenceFolder(root, path);
                QFAIL(qPrintable(u"deleted "_s + path));
            } catch (const AppError &error) {
                QVERIFY(error.message().startsWith(u"Solo se pueden eliminar carpetas de evidencias"_s));
            }
        }
        // Deleting through the link or through ".." would have taken this file.
        QVERIFY(QFileInfo::exists(outside + u"/keep.png"_s));
        QVERIFY(QFileInfo::exists(root + u"/run_2024-01-01_10-00-00_abcdef01/sub/b.png"_s));

        EvidenceScanner::deleteEvidenceFolder(root, root + u"/run_2024-01-01_10-00-00_abcdef01"_s);
        QVERIFY(!QFileInfo::exists(root + u"/run_2024-01-01_10-00-00_abcdef01"_s));
        // A folder directly below the root that does not exist is an error as well, not a silent
        // success.
        QVERIFY_THROWS_EXCEPTION(AppError, EvidenceScanner::deleteEvidenceFolder(root, root + u"/gone"_s));
    }

    // The history screen and `history clean` delete through this one door: the folder of a run
    // that a process of the program marks as live stays, whatever its name says.
    void theFolderOfALiveRunIsNeverDeleted()
    {
        QTemporaryDir applicationDir;
        const QString root = applicationDir.filePath(u"workspace/evidencias"_s);
        const QString folder = root + u"/run_2020-01-01_10-00-00_abcdef01"_s;
        writeFile(folder + u"/a.png"_s, "a");
        // The marker is opened on the folder above the workspace. The scanner never receives it:
        // the calls below pass only the root and the run's folder.
        ScriptRunMarker marker(applicationDir.path());
        marker.setLiveEvidenceFolders({folder});
        QVERIFY(EvidenceScanner::isFolderOfLiveRun(root, folder));
        QVERIFY_THROWS_EXCEPTION(AppError, EvidenceScanner::deleteEvidenceFolder(root, folder));
        // The call for one folder throws, while the one for several leaves the live folder out and
        // returns how many it deleted.
        QCOMPARE(EvidenceScanner::deleteEvidenceFolders(root, {folder}), 0);
        QVERIFY(QFileInfo::exists(folder + u"/a.png"_s));

        // Setting an empty list withdraws the mark. The same call then deletes the folder, so the
        // mark was the only thing that kept it.
        marker.setLiveEvidenceFolders({});
        QCOMPARE(EvidenceScanner::deleteEvidenceFolders(root, {folder}), 1);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A repository may ship `evidencias` as a link: deleting old folders then removed every old
    // folder of the link's target, and the history listed it.
    void anEvidenceRootThatIsALinkIsNeverFollowed()
    {
        QTemporaryDir workspace;
        QTemporaryDir outside;
        const QString folderName = u"run_2024-01-01_10-00-00_abcdef01"_s;
        writeFile(outside.filePath(folderName + u"/keep.png"_s), "keep");
        const QString root = EvidenceScanner::evidenceRoot(workspace.path());
        MAKE_LINK_OR_SKIP(outside.path(), root);

        try {
            // By its text this path is a proper folder directly below the root, so a check of the
            // path alone would let it pass: the root has to be looked at on disk.
            EvidenceScanner::deleteEvidenceFolder(root, root + u'/' + folderName);
            QFAIL("a folder behind a linked root was deleted");
        } catch (const AppError &error) {
            QVERIFY(error.message().startsWith(u"Solo se pueden eliminar carpetas de evidencias"_s));
        }
        QCOMPARE(readFile(outside.filePath(folderName + u"/keep.png"_s)), QByteArray("keep"));

        const auto outcome = runTask(EvidenceScanner::loadEvidenceFolders(root));
        // A linked root counts as a failure, not as an empty history, so the user gets to see the
        // reason.
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.error.contains(u"enlace simbólico"_s), qPrintable(outcome.error));
        // Asking for one folder behind the link fails in two ways: folderInfo throws, while
        // sortedImagePaths returns an empty list, as it does for a missing folder.
        QVERIFY_THROWS_EXCEPTION(PlatformError, EvidenceScanner::folderInfo(root + u'/' + folderName));
        QVERIFY(EvidenceScanner::sortedImagePaths(root + u'/' + folderName).isEmpty());
    }

    // One folder that cannot be used made the whole history fail: it is skipped and named.
    void aFolderThatCannotBeUsedIsSkippedAndNamed()
    {
        QTemporaryDir workspace;
        QTemporaryDir outside;
        writeFile(outside.filePath(u"elsewhere.png"_s), "not ours");
        const QString root = EvidenceScanner::evidenceRoot(workspace.path());
        writeFile(root + u"/good_2024-01-01_10-00-00_11111111/x.png"_s, "1");
        MAKE_LINK_OR_SKIP(outside.path(), root + u"/linked_2024-01-01_10-00-00_22222222"_s);
        // A hex escape takes in all the hex digits that follow it. The underscore ends the second
        // one; a digit or a letter from a to f in its place would become part of the escape.
        const QByteArray rawName = "bad\xff\xfe_2024-01-01_10-00-00_33333333";
        const QString badlyNamed = makeFolderWithRawName(root, rawName);
        // Declared after the workspace, so it runs before the temporary folder is removed, and
        // also when a failed check returns early.
        const auto removeBadlyNamed = qScopeGuard([&root, &rawName] { removeRawNamed(root, rawName); });

        const auto outcome = runTask(EvidenceScanner::loadEvidenceFolders(root));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QCOMPARE(namesOf(outcome.value->folders), QStringList{u"good"_s});
        QStringList skipped = outcome.value->skipped;
        // The order of the skipped entries is not checked, so they are sorted: the one for "bad"
        // then comes before the one for "linked_".
        skipped.sort();
        QCOMPARE(skipped.size(), 2);
        QVERIFY2(skipped.at(0).contains(badlyNamed) && skipped.at(0).contains(u"no es texto válido"_s), qPrintable(skipped.at(0)));
        QVERIFY2(skipped.at(1).contains(u"linked_"_s) && skipped.at(1).contains(u"enlace simbólico"_s), qPrintable(skipped.at(1)));
    }

    // A long history is summarised on several threads: every folder once, in listing order, and
    // every link named, wherever the threads met them.
    void aLongHistoryIsScannedWholeAndInListingOrder()
    {
        QTemporaryDir workspace;
        QTemporaryDir outside;
        const QString root = EvidenceScanner::evidenceRoot(workspace.path());
        for (int f = 0; f < 300; ++f) {
            // For f = 7 the folder is s7_2024-01-01_10-00-00_00000007: the second argument is
            // padded to eight digits, and no two folders share a name.
            writeFile(root + u"/s%1_2024-01-01_10-00-00_%2/x.png"_s.arg(f).arg(f, 8, 10, QLatin1Char('0')), "1");
            if (f % 50 == 0)
                MAKE_LINK_OR_SKIP(outside.path(), root + u"/linked%1_2024-01-01_10-00-00_00000000"_s.arg(f));
        }
        // The expected order is taken from the listing itself, because a file system need not
        // return names sorted.
        QStringList listed;
        for (const FolderEntry &entry : FolderListing::list(root).entries) {
            if (entry.isFolder && !entry.isLink)
                listed.append(root + QDir::separator() + entry.name);
        }

        const auto outcome = runTask(EvidenceScanner::loadEvidenceFolders(root));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.error));
        QStringList scanned;
        for (const EvidenceFolder &folder : outcome.value->folders)
            scanned.append(folder.path());
        // Compared without sorting, so a folder that is lost, repeated or out of place fails the
        // test.
        QCOMPARE(scanned, listed);
        // Links were made for f = 0, 50, 100, 150, 200 and 250.
        QCOMPARE(outcome.value->skipped.size(), 6);
    }

    // Only regular image files are evidence: a FIFO named like one stopped the export and the
    // thumbnail thread for good, a link exported whatever it pointed to.
    void onlyRegularImageFilesAreListed()
    {
        QTemporaryDir folder;
        QTemporaryDir outside;
        writeFile(outside.filePath(u"secret.txt"_s), "outside content");
        // The one regular file, four bytes long. The entries below all have image names too, so
        // only their kind can keep them out: a FIFO, a link to a file, a link to a folder and a
        // link to nothing.
        writeFile(folder.filePath(u"real.png"_s), "png!");
        MAKE_FIFO_OR_SKIP(folder.filePath(u"fifo.png"_s));
        MAKE_LINK_OR_SKIP(outside.filePath(u"secret.txt"_s), folder.filePath(u"link.png"_s));
        MAKE_LINK_OR_SKIP(outside.path(), folder.filePath(u"folder.jpg"_s));
        MAKE_LINK_OR_SKIP(outside.filePath(u"none"_s), folder.filePath(u"dangling.jpeg"_s));

        QCOMPARE(EvidenceScanner::sortedImagePaths(folder.path()), QStringList{folder.filePath(u"real.png"_s)});
        const EvidenceFolder info = EvidenceScanner::folderInfo(folder.path());
        QCOMPARE(info.imagePaths(), QStringList{folder.filePath(u"real.png"_s)});
        // Following link.png would add the 15 bytes of the file outside.
        QCOMPARE(info.totalSize(), 4);
    }

    // Names are made plain for any system that may unpack them. A backslash is an ordinary
    // character on POSIX but separates folders on Windows, so it becomes an underscore.
    void theArchiveStoresOnlyPlainNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("entryName");
        QTest::newRow("plain") << u"a.png"_s << u"a.png"_s;
        // Each of the two backslashes is replaced and the dots stay, since without separators they
        // lead nowhere.
        QTest::newRow("windows parents") << u"..\\..\\x.png"_s << u".._.._x.png"_s;
        QTest::newRow("windows folder") << u"sub\\x.png"_s << u"sub_x.png"_s;
        // There is nothing to replace in this one, so an underscore in front keeps it from meaning
        // the parent folder.
        QTest::newRow("dots only") << u".."_s << u"_.."_s;
    }

    void theArchiveStoresOnlyPlainNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, entryName);
        QCOMPARE(ZipWriter::plainEntryName(fileName), entryName);
        if (fileName == u".."_s)
            return; // no file can have that name
#ifdef Q_OS_WIN
        if (fileName.contains(u'\\'))
            return; // a backslash separates folders there: no file has that name
#endif
        QTemporaryDir folder;
        // Where a backslash is an ordinary character this makes one file of that name directly in
        // the folder, and storeFiles must apply the same rule as plainEntryName.
        writeFile(folder.filePath(fileName), "image");
        const QString archive = folder.filePath(u"out.zip"_s);
        ZipWriter::storeFiles({folder.filePath(fileName)}, archive);
        QCOMPARE(ZipReader(archive).entryNames(), QStringList{entryName});
    }

    void theArchiveRefusesWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("link to a file outside") << u"link"_s << u"no es un archivo normal"_s;
        QTest::newRow("fifo") << u"fifo"_s << u"no es un archivo normal"_s;
#ifndef Q_OS_WIN // Windows names are UTF-16: none is not UTF-8
        QTest::newRow("name that is not utf-8") << u"raw name"_s << u"UTF-8"_s;
#endif
    }

    void theArchiveRefusesWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        QTemporaryDir outside;
        writeFile(outside.filePath(u"secret.txt"_s), "outside content");
        // A good file goes first in the list, so the refusal must also hold once there is
        // something to store.
        writeFile(folder.filePath(u"a.png"_s), "a");
        QString odd = folder.filePath(u"odd.png"_s);
        if (kind == u"link"_s)
            MAKE_LINK_OR_SKIP(outside.filePath(u"secret.txt"_s), odd);
        else if (kind == u"fifo"_s)
            MAKE_FIFO_OR_SKIP(odd);
        else
            writeRawNamedFile(folder.path(), "odd\xff.png", "raw");
        // Set for all kinds: for a link or a FIFO there is no such name and removing it does
        // nothing. It is declared after the folder, so it runs before the folder's own cleanup.
        const auto removeRawFile = qScopeGuard([&folder] { removeRawNamed(folder.path(), "odd\xff.png"); });
        if (kind == u"raw name"_s) {
            // The listing keeps the file, so that the export can say why it cannot take it.
            const QStringList listed = EvidenceScanner::sortedImagePaths(folder.path());
            QCOMPARE(listed.size(), 2);
            // The list is sorted, so a.png is first and this is the other one. Its path is taken
            // as the listing spells it, because that is the text the error has to contain.
            odd = listed.constLast();
        }
        const QString archive = folder.filePath(u"out.zip"_s);
        try {
            ZipWriter::storeFiles({folder.filePath(u"a.png"_s), odd}, archive);
            QFAIL("the archive took a file that is not a regular one");
        } catch (const PlatformError &error) {
            const QString text = errorText(error);
            QVERIFY2(text.contains(odd) && text.contains(problem), qPrintable(text));
        }
        // The good file alone must not be left behind as an archive that looks complete.
        QVERIFY(!QFileInfo::exists(archive));
    }

    // The entries carry only the file names, without run/, and come in the order in which the
    // files were passed.
    void storesFilesAtTheArchiveRootWithoutDeflating()
    {
        QTemporaryDir folder;
        // 40,000 equal bytes would shrink to almost nothing if they were deflated, so this is
        // content for which a compressing writer would pick another method than plain storage.
        const QByteArray png(40'000, 'p');
        writeFile(folder.filePath(u"run/b.png"_s), png);
        writeFile(folder.filePath(u"run/a.JPG"_s), "jpeg bytes");
        const QString archive = folder.filePath(u"out/evidencias.zip"_s);
        QVERIFY(QDir().mkpath(folder.filePath(u"out"_s)));
        // An existing file is no obstacle: the new archive takes its place.
        writeFile(archive, "an older file that is replaced");

        ZipWriter::storeFiles({folder.filePath(u"run/a.JPG"_s), folder.filePath(u"run/b.png"_s)}, archive);

        QCOMPARE(ZipReader(archive).entryNames(), (QStringList{u"a.JPG"_s, u"b.png"_s}));
        QCOMPARE(compressionMethods(archive), (QList<int>{ZIP_CM_STORE, ZIP_CM_STORE}));
        // Unpacking proves that the stored bytes are whole, which names and methods alone do not
        // show.
        ZipReader(archive).extractAllTo(folder.filePath(u"back"_s));
        QCOMPARE(readFile(folder.filePath(u"back/b.png"_s)), png);
        QCOMPARE(readFile(folder.filePath(u"back/a.JPG"_s)), QByteArray("jpeg bytes"));
    }

    void aFailedArchiveLeavesNothingHalfWritten()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(u"a.png"_s), "a");
        const QString archive = folder.filePath(u"kept.zip"_s);
        writeFile(archive, "previous archive");

        // The missing file comes second, so the failure happens with a valid source ahead of it.
        // The archive from before must survive with its content, so the old file may be replaced
        // only once the new one is complete.
        QVERIFY_THROWS_EXCEPTION(PlatformError, ZipWriter::storeFiles({folder.filePath(u"a.png"_s), folder.filePath(u"gone.png"_s)}, archive));
        QCOMPARE(readFile(archive), QByteArray("previous archive"));

        const QString unwritable = folder.filePath(u"no/such/folder/x.zip"_s);
        QVERIFY_THROWS_EXCEPTION(PlatformError, ZipWriter::storeFiles({folder.filePath(u"a.png"_s)}, unwritable));
        QVERIFY(!QFileInfo::exists(unwritable));
        // Lists all files in the folder, so a temporary file left by either attempt would show up
        // here.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList{u"a.png"_s, u"kept.zip"_s}));
    }

    // An archive saved into the workspace goes nowhere a link there points to: not through a
    // link in the archive's place, nor through a linked folder on the way.
    void anArchiveInTheWorkspaceIsNeverWrittenThroughALink()
    {
        QTemporaryDir workspace;
        QTemporaryDir outside;
        writeFile(outside.filePath(u"ajeno.zip"_s), "ajeno");
        const QString run = workspace.filePath(u"evidencias/run_2024-01-01_10-00-00_abcdef01"_s);
        writeFile(run + u"/a.png"_s, "a");
        MAKE_LINK_OR_SKIP(outside.filePath(u"ajeno.zip"_s), run + u"/evidencias.zip"_s);
        MAKE_LINK_OR_SKIP(outside.path(), workspace.filePath(u"compartido"_s));

        // The first path is itself a link to a file; the second has an ordinary file name, but the
        // folder before it is a link.
        for (const QString &archive : {run + u"/evidencias.zip"_s, workspace.filePath(u"compartido/nuevo.zip"_s)}) {
            try {
                // The workspace is passed as third argument here, unlike in the other export
                // tests.
                ZipWriter::storeFiles({run + u"/a.png"_s}, archive, workspace.path());
                QFAIL(qPrintable(u"written: "_s + archive));
            } catch (const PlatformError &error) {
                QVERIFY2(errorText(error).contains(u"enlace simbólico"_s), qPrintable(errorText(error)));
            }
        }
        // Shows that nuevo.zip was not created behind the linked folder; the next line shows that
        // the linked file kept its content.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{u"ajeno.zip"_s});
        QCOMPARE(readFile(outside.filePath(u"ajeno.zip"_s)), QByteArray("ajeno"));
        // A real folder of the workspace takes it.
        ZipWriter::storeFiles({run + u"/a.png"_s}, run + u"/copia.zip"_s, workspace.path());
        // Without this case an export that refused every path in the workspace would pass too.
        QVERIFY(QFileInfo(run + u"/copia.zip"_s).size() > 0);
    }
};

// Runs with a QCoreApplication, so no display is needed; a test that uses widgets does not belong
// here.
QTEST_GUILESS_MAIN(TestEvidenceScan)
#include "tst_evidence_scan.moc"
