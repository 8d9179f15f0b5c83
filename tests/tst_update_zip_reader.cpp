// labels: unit
#include "platform/zip_reader.h"
#include "test_support.h"
#include "zip_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using TestSupport::readFile;
using TestSupport::filesBelow;
using TestSupport::writeFile;

class TestUpdateZipReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unpacksStoredAndDeflatedEntries()
    {
        QTemporaryDir folder;
        const QString archive = folder.filePath(QStringLiteral("p.zip"));
        const QByteArray large(3 * 1024 * 1024 + 17, 'z');
        ZipFixture::write(archive, {{QStringLiteral("bot"), "#!/bin/sh\n", false, true},
                                    {QStringLiteral("empty/"), {}},
                                    {QStringLiteral("lib/a.txt"), "stored", false},
                                    {QStringLiteral("lib/big.bin"), large, true},
                                    {QStringLiteral("win\\style.txt"), "backslash", true},
                                    {QStringLiteral("ñandú.txt"), "utf8", true}});
        const QString target = folder.filePath(QStringLiteral("extracted"));
        writeFile(target + QStringLiteral("/lib/a.txt"), "older and longer content");

        ZipReader(archive).extractAllTo(target);

        QCOMPARE(filesBelow(target), (QStringList{"bot", "lib/a.txt", "lib/big.bin", "win/style.txt", "ñandú.txt"}));
        QVERIFY(QFileInfo(target + QStringLiteral("/empty")).isDir());
        QCOMPARE(readFile(target + QStringLiteral("/lib/a.txt")), QByteArray("stored"));
        QCOMPARE(readFile(target + QStringLiteral("/lib/big.bin")), large);
        QCOMPARE(readFile(target + QStringLiteral("/win/style.txt")), QByteArray("backslash"));
#ifndef Q_OS_WIN // Windows has no execute bit: a program is one by its name
        QVERIFY(QFileInfo(target + QStringLiteral("/bot")).isExecutable());
        QVERIFY(!QFileInfo(target + QStringLiteral("/lib/a.txt")).isExecutable());
#endif
    }

    void refusesUnsafeNamesBeforeWritingAnything_data()
    {
        QTest::addColumn<QString>("unsafeName");
        QTest::newRow("parent with backslash") << QStringLiteral("..\\evil.txt");
        QTest::newRow("parent with slash") << QStringLiteral("../evil.txt");
        QTest::newRow("parent deeper") << QStringLiteral("a/b/../../../evil.txt");
        QTest::newRow("parent mixed") << QStringLiteral("a\\..\\..\\evil.txt");
        QTest::newRow("absolute unix") << QStringLiteral("/etc/x");
        QTest::newRow("absolute backslash") << QStringLiteral("\\x");
        QTest::newRow("drive letter") << QStringLiteral("C:\\x");
        QTest::newRow("drive relative") << QStringLiteral("c:x");
    }

    void refusesUnsafeNamesBeforeWritingAnything()
    {
        QFETCH(QString, unsafeName);
        QTemporaryDir folder;
        const QString archive = folder.filePath(QStringLiteral("p.zip"));
        // A good entry first: it must not be written either.
        ZipFixture::write(archive, {{QStringLiteral("good.txt"), "ok"}, {unsafeName, "evil"}});
        const QString target = folder.filePath(QStringLiteral("temp_update/extracted"));
        QCOMPARE(ZipReader(archive).entryNames(), (QStringList{QStringLiteral("good.txt"), unsafeName}));
        try {
            ZipReader(archive).extractAllTo(target);
            QFAIL("an unsafe entry was accepted");
        } catch (const AppError &error) {
            QVERIFY2(error.message().contains(unsafeName), qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(filesBelow(folder.path()), QStringList{QStringLiteral("p.zip")});
    }

    void acceptsNamesThatOnlyLookOdd()
    {
        for (const QString &name : {QStringLiteral("..foo"), QStringLiteral("a/..b/c"), QStringLiteral("./x"), QStringLiteral("x/y..")})
            QVERIFY2(ZipReader::isSafeEntryName(name), qPrintable(name));
    }

    // Which of two entries for one file would win is not up to the archive: both are refused.
    void refusesTwoEntriesForOneFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reported");
        // libzip writes no duplicate names itself: the second name is patched in, same length.
        QByteArray exact = ZipFixture::bytes({{QStringLiteral("lib/aaaa.txt"), "first"}, {QStringLiteral("lib/bbbb.txt"), "second"}});
        exact.replace("lib/bbbb.txt", "lib/aaaa.txt");
        QTest::newRow("the same name") << exact << QStringLiteral("lib/aaaa.txt");
        QTest::newRow("either separator") << ZipFixture::bytes({{QStringLiteral("lib/a.txt"), "1"}, {QStringLiteral("lib\\a.txt"), "2"}})
                                          << QStringLiteral("lib\\a.txt");
        QTest::newRow("letter case") << ZipFixture::bytes({{QStringLiteral("Bot.exe"), "1"}, {QStringLiteral("bot.EXE"), "2"}})
                                     << QStringLiteral("bot.EXE");
        QTest::newRow("a dot segment") << ZipFixture::bytes({{QStringLiteral("a/b"), "1"}, {QStringLiteral("a/./b"), "2"}})
                                       << QStringLiteral("a/./b");
    }

    void refusesTwoEntriesForOneFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reported);
        QTemporaryDir folder;
        const QString archive = folder.filePath(QStringLiteral("p.zip"));
        writeFile(archive, bytes);
        const QString target = folder.filePath(QStringLiteral("out"));
        try {
            ZipReader(archive).extractAllTo(target);
            QFAIL("two entries for one file were unpacked");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), QStringLiteral("El paquete contiene dos entradas con el mismo nombre: ") + reported);
        }
        QVERIFY(!QFileInfo::exists(target));
    }

    // A small package may unpack to gigabytes: beyond the limit nothing is written.
    void refusesAnArchiveLargerThanTheLimitOnceUnpacked()
    {
        QTemporaryDir folder;
        const QString archive = folder.filePath(QStringLiteral("p.zip"));
        ZipFixture::write(archive, {{QStringLiteral("a.bin"), QByteArray(600'000, '\0')}, {QStringLiteral("b.bin"), QByteArray(600'000, '\0')}});
        QVERIFY(QFileInfo(archive).size() < 10'000);
        const QString target = folder.filePath(QStringLiteral("out"));
        try {
            ZipReader(archive).extractAllTo(target, 1'000'000);
            QFAIL("the archive was unpacked beyond the limit");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), QStringLiteral("El paquete descomprimido ocuparía más de 1000000 bytes"));
        }
        QVERIFY(!QFileInfo::exists(target));
        ZipReader(archive).extractAllTo(target, 1'200'000);
        QCOMPARE(filesBelow(target), (QStringList{"a.bin", "b.bin"}));

        // Twenty times the package, within a floor for small packages and a ceiling.
        constexpr qint64 mebibyte = 1024 * 1024;
        QCOMPARE(ZipReader::unpackedSizeLimit(1 * mebibyte), 64 * mebibyte);
        QCOMPARE(ZipReader::unpackedSizeLimit(10 * mebibyte), 200 * mebibyte);
        QCOMPARE(ZipReader::unpackedSizeLimit(1024 * mebibyte), 4096 * mebibyte);
    }

    // A full disk is named as such, not as an unknown error. The small disk is a tmpfs mounted
    // over a temporary folder, which needs root.
    void aFullDiskIsReportedInTheSystemsWords()
    {
        QTemporaryDir folder;
        const QString smallDisk = folder.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(smallDisk));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=256k"), QStringLiteral("tmpfs"), smallDisk});
        if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP("a small file system cannot be mounted here (needs root)");
        const auto unmount = qScopeGuard([&smallDisk] { QProcess::execute(QStringLiteral("umount"), {smallDisk}); });

        const QString archive = folder.filePath(QStringLiteral("p.zip"));
        ZipFixture::write(archive, {{QStringLiteral("big.bin"), QByteArray(1024 * 1024, 'x')}});
        try {
            ZipReader(archive).extractAllTo(smallDisk + QStringLiteral("/out"));
            QFAIL("a full disk went unnoticed");
        } catch (const PlatformError &error) {
            const QString text = errorText(error);
            QVERIFY2(text.contains(QStringLiteral("No space left on device")) && !text.contains(QStringLiteral("Unknown error")),
                     qPrintable(text));
        }
    }

    void refusesWhatIsNoZip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("esto no es un zip");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("cut archive") << ZipFixture::bytes({{QStringLiteral("a.txt"), QByteArray(5000, 'a'), false}}).left(100);
    }

    void refusesWhatIsNoZip()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString archive = folder.filePath(QStringLiteral("p.zip"));
        writeFile(archive, bytes);
        try {
            ZipReader reader(archive);
            QFAIL("a damaged archive was opened");
        } catch (const PlatformError &error) {
            QVERIFY2(errorText(error).startsWith(QStringLiteral("No se pudo abrir el archivo ZIP")), error.what());
        }
    }

    void refusesAnEntryWhoseBytesAreDamaged()
    {
        QTemporaryDir folder;
        const QString archive = folder.filePath(QStringLiteral("p.zip"));
        QByteArray bytes = ZipFixture::bytes({{QStringLiteral("a.txt"), QByteArray(5000, 'a'), false}});
        bytes[200] = 'b'; // inside the stored data: the CRC no longer matches
        writeFile(archive, bytes);
        try {
            ZipReader(archive).extractAllTo(folder.filePath(QStringLiteral("out")));
            QFAIL("a damaged entry was unpacked");
        } catch (const PlatformError &error) {
            QVERIFY2(errorText(error).contains(QStringLiteral("a.txt")), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestUpdateZipReader)
#include "tst_update_zip_reader.moc"
