// labels: unit
#include "platform/sha256_hasher.h"

#include <QRandomGenerator>
#include <QTest>

class TestUpdateSha256 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fastPathIsAvailableHere()
    {
#ifdef Q_OS_WIN
        QSKIP("the Windows program uses Schannel and ships no libcrypto: Qt's own hash serves there");
#endif
        // This machine has the libcrypto that Qt's TLS backend uses; without it the update
        // package would be hashed by the slow portable code.
        QVERIFY(Sha256Hasher::usesLibcrypto());
    }

    void knownDigests()
    {
        Sha256Hasher empty;
        QCOMPARE(empty.result().toHex(), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        Sha256Hasher abc;
        abc.addData("a");
        abc.addData("bc");
        QCOMPARE(abc.result().toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void agreesWithQtForAnyChunking_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::newRow("one block") << 64 << 64;
        QTest::newRow("odd pieces") << 100003 << 7;
        QTest::newRow("large pieces") << 3 * 1024 * 1024 + 5 << 65536;
    }

    void agreesWithQtForAnyChunking()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(QRandomGenerator::global()->generate());
        Sha256Hasher hasher;
        for (int at = 0; at < size; at += chunk)
            hasher.addData(QByteArrayView(bytes.constData() + at, std::min(chunk, size - at)));
        QCOMPARE(hasher.result(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }
};

QTEST_GUILESS_MAIN(TestUpdateSha256)
#include "tst_update_sha256.moc"
