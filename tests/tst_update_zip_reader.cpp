// labels: unit
#include "platform/zip_reader.h"
#include "test_support.h"
#include "zip_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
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
        QVERIFY(QFileInfo(target + QStringLiteral("/bot")).isExecutable());
        QVERIFY(!QFileInfo(target + QStringLiteral("/lib/a.txt")).isExecutable());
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
