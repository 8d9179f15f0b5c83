// labels: unit
#include "cli/release_command.h"
#include "platform/errors.h"
#include "platform/release_signature.h"
#include "platform/release_signing_key.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

QString base64Of(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TestUpdateSignature : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // RFC 8032, section 7.1, test 1: the signatures are plain Ed25519, checkable by any tool.
    void signsAsTheEd25519StandardSays()
    {
        const QByteArray seed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
        const ReleaseSigningKey key = ReleaseSigningKey::fromFileText("# a comment\n" + seed.toBase64() + "\n");
        QCOMPARE(key.publicKey().toHex(), QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
        const QByteArray signature = key.sign(QByteArrayView());
        QCOMPARE(signature.toHex(), QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
        QVERIFY(ReleaseSignature::verify(signature, QByteArrayView(), {key.publicKey()}));
    }

    void verifiesWithAnyTrustedKeyAndNothingElse()
    {
        const ReleaseSigningKey key = ReleaseSigningKey::generate();
        const ReleaseSigningKey other = ReleaseSigningKey::generate();
        const QByteArray message = "el paquete";
        const QByteArray signature = key.sign(message);
        QVERIFY(ReleaseSignature::verify(signature, message, {key.publicKey()}));
        QVERIFY(ReleaseSignature::verify(signature, message, {other.publicKey(), key.publicKey()})); // rotation
        QVERIFY(!ReleaseSignature::verify(signature, message, {other.publicKey()}));
        QVERIFY(!ReleaseSignature::verify(signature, message, {}));
        QVERIFY(!ReleaseSignature::verify(signature, "el paquetE", {key.publicKey()}));
        QVERIFY(!ReleaseSignature::verify(signature.left(63), message, {key.publicKey()}));

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("app.zip"));
        writeFile(path, message);
        QCOMPARE(key.signFile(path), signature);
        QVERIFY(ReleaseSignature::verifyFile(signature, path, {key.publicKey()}));
        QVERIFY(errorOf([&] { ReleaseSignature::verifyFile(signature, folder.filePath(QStringLiteral("none.zip")), {}); })
                    .contains(QStringLiteral("none.zip")));
    }

    void readsTheBuildSettingsKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("keys"); // -1: refused
        const QString a = base64Of(QByteArray(32, 'a'));
        const QString b = base64Of(QByteArray(32, 'b'));
        QTest::newRow("none") << QString() << 0;
        QTest::newRow("one") << a << 1;
        QTest::newRow("two while replacing one") << a + QStringLiteral(",") + b << 2;
        QTest::newRow("blanks and an empty piece") << QStringLiteral(" %1 ,, %2 ").arg(a, b) << 2;
        QTest::newRow("31 bytes") << base64Of(QByteArray(31, 'a')) << -1;
        QTest::newRow("33 bytes") << base64Of(QByteArray(33, 'a')) << -1;
        QTest::newRow("not base64") << QStringLiteral("clave-de-prueba!") << -1;
        QTest::newRow("one good, one bad") << a + QStringLiteral(",x") << -1;
    }

    void readsTheBuildSettingsKeys()
    {
        QFETCH(QString, text);
        QFETCH(int, keys);
        QList<QByteArray> parsed;
        const QString error = errorOf([&] { parsed = ReleaseSignature::parsePublicKeys(text); });
        if (keys < 0) {
            QVERIFY2(error.contains(QStringLiteral("no es una clave Ed25519 en base64")), qPrintable(error));
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(parsed.size(), keys);
    }

    void readsSignatureFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        const QByteArray signature = QByteArray(64, 's').toBase64();
        QTest::newRow("one line") << signature + "\n" << true;
        QTest::newRow("Windows line end and blanks") << "  " + signature + "\r\n" << true;
        QTest::newRow("63 bytes") << QByteArray(63, 's').toBase64() << false;
        QTest::newRow("65 bytes") << QByteArray(65, 's').toBase64() << false;
        QTest::newRow("not base64") << QByteArray("firma: ") + signature << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void readsSignatureFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QByteArray parsed;
        const QString error = errorOf([&] { parsed = ReleaseSignature::parseSignature(text); });
        QCOMPARE(error.isEmpty(), valid);
        if (valid) {
            QCOMPARE(parsed, QByteArray(64, 's'));
            QCOMPARE(ReleaseSignature::signatureText(parsed), QByteArray(64, 's').toBase64() + '\n');
        }
    }

    void readsPrivateKeyFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        const QByteArray seed = QByteArray(32, 'k').toBase64();
        QTest::newRow("comment and key") << "# comentario\n" + seed + "\n" << true;
        QTest::newRow("key without line end") << seed << true;
        QTest::newRow("two keys") << seed + "\n" + seed + "\n" << false;
        QTest::newRow("only comments") << QByteArray("# nada\n") << false;
        QTest::newRow("64 bytes, the library's own secret key form") << QByteArray(64, 'k').toBase64() << false;
        QTest::newRow("not base64") << QByteArray("-----BEGIN PRIVATE KEY-----\n") << false;
    }

    void readsPrivateKeyFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const QString error = errorOf([&] { ReleaseSigningKey::fromFileText(text); });
        QCOMPARE(error.isEmpty(), valid);
        if (!valid)
            QCOMPARE(error, QStringLiteral("El archivo no es una clave privada de firma (una línea con 32 bytes en base64)"));
        const ReleaseSigningKey key = ReleaseSigningKey::generate();
        QCOMPARE(ReleaseSigningKey::fromFileText(key.privateFileText()).publicKey(), key.publicKey());
    }

    // release keygen: the private key readable by its owner only, never replaced.
    void makesAKeyPairOnce()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("claves/nuevas"));
        const QString publicKey = ReleaseCommand::makeKeyPair(folder);
        const QString privatePath = folder + u'/' + ReleaseCommand::privateKeyFileName;
        const QString publicPath = folder + u'/' + ReleaseCommand::publicKeyFileName;
        QCOMPARE(readFile(publicPath), publicKey.toLatin1() + '\n');
        QCOMPARE(ReleaseSignature::parsePublicKeys(publicKey).size(), 1);
        const QByteArray privateText = readFile(privatePath);
        QCOMPARE(ReleaseSigningKey::fromFileText(privateText).publicKeyText(), publicKey);
#ifndef Q_OS_WIN // Windows has no such bits: the file takes its folder's access rules
        QCOMPARE(QFileInfo(privatePath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
#endif

        const QString error = errorOf([&] { ReleaseCommand::makeKeyPair(folder); });
        QCOMPARE(error, QStringLiteral("Exception: Ya existe '%1': no se reemplaza una clave").arg(privatePath));
        QCOMPARE(readFile(privatePath), privateText);
        QCOMPARE(readFile(publicPath), publicKey.toLatin1() + '\n');
    }

    // release sign: only with a key whose public half the build carries.
    void signsOnlyWithAKeyOfTheBuild()
    {
        QTemporaryDir folder;
        const QString package = folder.filePath(QStringLiteral("sendaluz-bot-2.1.0-linux-x86_64.zip"));
        writeFile(package, "paquete");
        const QString publicKey = ReleaseCommand::makeKeyPair(folder.path());
        const QString keyFile = folder.filePath(ReleaseCommand::privateKeyFileName);
        const QString otherKey = ReleaseSigningKey::generate().publicKeyText();

        QCOMPARE(ReleaseCommand::signPackage(keyFile, package, otherKey + u',' + publicKey), package + QStringLiteral(".sig"));
        const QByteArray signature = ReleaseSignature::parseSignature(readFile(package + QStringLiteral(".sig")));
        QVERIFY(ReleaseSignature::verifyFile(signature, package, ReleaseSignature::parsePublicKeys(publicKey)));
        QVERIFY(QFile::remove(package + QStringLiteral(".sig")));

        QCOMPARE(errorOf([&] { ReleaseCommand::signPackage(keyFile, package, otherKey); }),
                 QStringLiteral("Exception: La clave privada '%1' no corresponde a la clave pública de esta compilación "
                                "(su clave pública es %2)")
                     .arg(keyFile, publicKey));
        QVERIFY(errorOf([&] { ReleaseCommand::signPackage(keyFile, package, QString()); })
                    .startsWith(QStringLiteral("Exception: Esta compilación no lleva clave de actualizaciones")));
        QVERIFY(errorOf([&] { ReleaseCommand::signPackage(folder.filePath(QStringLiteral("none.key")), package, publicKey); })
                    .startsWith(QStringLiteral("Exception: No se pudo leer la clave privada")));
        QVERIFY(!QFileInfo::exists(package + QStringLiteral(".sig")));
    }

    // The demo preset carries the public half of the demo world's signing key.
    void demoBuildKeyMatchesTheDemoKeyPair()
    {
        const QString keys = QStringLiteral(SENDALUZ_SOURCE_DIR "/demo/servers/release-keys/");
        const ReleaseSigningKey demoKey = ReleaseSigningKey::fromFileText(readFile(keys + QStringLiteral("demo-update.key")));
        QCOMPARE(QString::fromLatin1(readFile(keys + QStringLiteral("demo-update.pub")).trimmed()), demoKey.publicKeyText());
        const QJsonArray presets =
            QJsonDocument::fromJson(readFile(QStringLiteral(SENDALUZ_SOURCE_DIR "/CMakePresets.json"))).object().value("configurePresets").toArray();
        QString demoPresetKey;
        for (const QJsonValue &preset : presets) {
            if (preset.toObject().value("name").toString() == QLatin1String("demo"))
                demoPresetKey = preset.toObject().value("cacheVariables").toObject().value("SENDALUZ_UPDATE_PUBLIC_KEY").toString();
        }
        QCOMPARE(demoPresetKey, demoKey.publicKeyText());
    }
};

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_update_signature.moc"
