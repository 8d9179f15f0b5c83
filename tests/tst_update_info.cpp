// labels: unit
#include "models/update_info_model.h"
#include "platform/errors.h"

#include <QTest>

namespace {

// Checks how a GitHub release document becomes an UpdateInfo, and how its size, date and JSON form
// are then written out. Two builders make a well-formed document and the tests change the part
// they are about, all in memory with no network or files. In the table-driven tests a function
// ending in _data fills rows, and Qt Test runs the function of the same name once per row, which
// fetches its columns by name. Column names and types must therefore agree between the two.
OrderedJson asset(const std::string &name, const std::string &url, OrderedJson size = 1234,
                  OrderedJson digest = nullptr)
{
    return {{"name", name}, {"browser_download_url", url}, {"size", size}, {"digest", digest}};
}

// Gives a valid release with a tag that starts with "v" and a UTC date. Tests that need another
// tag or no body change the returned document, since only the assets and the body are parameters.
OrderedJson release(OrderedJson assets, OrderedJson body = "Notas")
{
    return {{"tag_name", "v2.1.0"}, {"body", body}, {"published_at", "2024-03-05T10:20:30Z"}, {"assets", assets}};
}

const std::string hexDigest(64, 'a');

// JSON written with single quotes, which read better inside C++ strings.
QByteArray jsonText(QByteArray singleQuoted)
{
    // Replaces every single quote, so the text passed in cannot contain an apostrophe of its own.
    // The parameter is taken by value because replace() changes the array in place.
    return singleQuoted.replace('\'', '"');
}

} // namespace

// Lets Qt Test keep the enum in a table column and fetch it back. The macro has to stand at global
// scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(PlatformFlavor)

class TestUpdateInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsEveryFieldOfTheRelease()
    {
        // array() says outright that the list is an array, rather than leaving nested braces to be
        // read as an object or an array. The digest is given in capitals and expected below in
        // small letters, without its "sha256:" prefix.
        const OrderedJson document =
            release(OrderedJson::array({asset("app.zip", "https://x/app.zip", 15728640, "sha256:" + std::string(64, 'A'))}),
                    "Línea 1\nLínea 2");
        const UpdateInfo info = UpdateInfo::fromGitHubRelease(document);
        QCOMPARE(info.version, QStringLiteral("2.1.0"));
        QCOMPARE(info.downloadUrl, QStringLiteral("https://x/app.zip"));
        QCOMPARE(info.changelog, QStringLiteral("Línea 1\nLínea 2"));
        QCOMPARE(info.releaseDate, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC));
        QCOMPARE(info.downloadSize, 15728640);
        QCOMPARE(info.downloadDigest, QString(64, u'a'));
        QCOMPARE(info.isMandatory, false);
        // 15728640 / 1048576 is exactly 15, shown with one decimal.
        QCOMPARE(info.formattedSize(), QStringLiteral("15.0 MB"));
    }

    // Together the rows fix the order of preference: a zip with the platform's mark in its name,
    // then the first zip, then the first asset of any kind.
    void choosesTheAsset_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<PlatformFlavor>("platform");
        QTest::addColumn<QString>("chosen");
        const auto windows = PlatformFlavor::windows;
        const auto unix = PlatformFlavor::unix;
        QTest::newRow("zip after exe") << QStringList{"setup.exe", "app.zip"} << windows << "app.zip";
        QTest::newRow("no zip: the first") << QStringList{"notes.txt", "setup.exe"} << windows << "notes.txt";
        // "APP.ZIP" stands first but does not count as a zip, so the choice falls on the second
        // name.
        QTest::newRow("suffix is case-sensitive") << QStringList{"APP.ZIP", "b.zip"} << windows << "b.zip";
        QTest::newRow("first of two zips") << QStringList{"a.zip", "b.zip"} << windows << "a.zip";
        // The Linux package comes first, so the Windows row fails if the code merely takes the
        // first zip.
        const QStringList bothPackages{"sendaluz-bot-2.1.0-linux-x86_64.zip", "sendaluz-bot-2.1.0-windows-x86_64.zip"};
        QTest::newRow("windows package after linux") << bothPackages << windows << "sendaluz-bot-2.1.0-windows-x86_64.zip";
        QTest::newRow("linux package") << bothPackages << unix << "sendaluz-bot-2.1.0-linux-x86_64.zip";
        // With no Linux package the Unix build still gets the first zip, even one marked for
        // Windows; "notes.txt" is passed over because a zip exists.
        QTest::newRow("no package of this platform: first zip")
            << QStringList{"notes.txt", "sendaluz-bot-2.1.0-windows-x86_64.zip"} << unix
            << "sendaluz-bot-2.1.0-windows-x86_64.zip";
        // The second name carries the Linux mark but is no zip, so it must not win over the plain
        // "app.zip".
        QTest::newRow("platform mark only in a zip counts")
            << QStringList{"app.zip", "sendaluz-bot-linux-notes.txt"} << unix << "app.zip";
    }

    // Each address is made from the asset's name, so downloadUrl alone tells which asset was
    // chosen. The assets keep the order of the row, as that order decides between equals.
    void choosesTheAsset()
    {
        QFETCH(QStringList, names);
        QFETCH(PlatformFlavor, platform);
        QFETCH(QString, chosen);
        OrderedJson assets = OrderedJson::array();
        for (const QString &name : names)
            assets.push_back(asset(name.toStdString(), "https://x/" + name.toStdString()));
        QCOMPARE(UpdateInfo::fromGitHubRelease(release(assets), platform).downloadUrl, QStringLiteral("https://x/") + chosen);
    }

    // The signature is the asset named like the chosen package plus ".sig", wherever it stands.
    void findsTheSignatureBesideThePackage_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<PlatformFlavor>("platform");
        QTest::addColumn<QString>("signature"); // empty: none
        const QString linuxZip = QStringLiteral("sendaluz-bot-2.1.0-linux-x86_64.zip");
        const QString windowsZip = QStringLiteral("sendaluz-bot-2.1.0-windows-x86_64.zip");
        QTest::newRow("after the package") << QStringList{"app.zip", "app.zip.sig"} << PlatformFlavor::unix << "app.zip.sig";
        QTest::newRow("before the package") << QStringList{"app.zip.sig", "app.zip"} << PlatformFlavor::unix << "app.zip.sig";
        // Both packages have a signature here; the one returned must belong to the package chosen
        // for Windows, not be the first ".sig" in the list.
        QTest::newRow("each platform its own")
            << QStringList{linuxZip, linuxZip + ".sig", windowsZip, windowsZip + ".sig"} << PlatformFlavor::windows
            << windowsZip + ".sig";
        // Unix chooses the Linux package, which has no signature. The Windows one must not be used
        // in its place, so the result is empty.
        QTest::newRow("only another package's") << QStringList{linuxZip, windowsZip, windowsZip + ".sig"}
                                                << PlatformFlavor::unix << QString();
        QTest::newRow("none") << QStringList{"app.zip"} << PlatformFlavor::unix << QString();
        // The name must match in letter case too; "APP.ZIP.SIG" is not the signature of "app.zip".
        QTest::newRow("name in other letter case") << QStringList{"app.zip", "APP.ZIP.SIG"} << PlatformFlavor::unix << QString();
    }

    void findsTheSignatureBesideThePackage()
    {
        QFETCH(QStringList, names);
        QFETCH(PlatformFlavor, platform);
        QFETCH(QString, signature);
        OrderedJson assets = OrderedJson::array();
        for (const QString &name : names)
            assets.push_back(asset(name.toStdString(), "https://x/" + name.toStdString()));
        QCOMPARE(UpdateInfo::fromGitHubRelease(release(assets), platform).signatureUrl,
                 signature.isEmpty() ? QString() : QStringLiteral("https://x/") + signature);
    }

    // The first three columns hold raw JSON text, so that a row can tell three states apart: an
    // empty array leaves the key out, "null" writes a JSON null, and text such as "5" writes a
    // value.
    void readsOptionalFields_data()
    {
        QTest::addColumn<QByteArray>("body");   // JSON text of "body"; empty: the key is absent
        QTest::addColumn<QByteArray>("size");   // JSON text of the asset's "size"; empty: absent
        QTest::addColumn<QByteArray>("digest"); // JSON text of the asset's "digest"; empty: absent
        QTest::addColumn<QString>("changelog");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<qint64>("downloadSize");
        QTest::addColumn<QString>("downloadDigest");
        const QString none;
        // The inner quotes belong to the value, because the text is parsed as JSON and a digest
        // has to be a JSON string.
        const QByteArray goodDigest = "\"sha256:" + QByteArray(64, 'f') + "\"";
        QTest::newRow("null body, null size, null digest")
            << QByteArray("null") << QByteArray("null") << QByteArray("null") << "Sin notas de la versión" << false << qint64(0) << none;
        QTest::newRow("absent body, size, digest")
            << QByteArray() << QByteArray() << QByteArray() << "Sin notas de la versión" << false << qint64(0) << none;
        // The marker is found in capitals as well, and it stays in the changelog as written.
        QTest::newRow("marker in capitals") << QByteArray("\"Urgente [MANDATORY]\"") << QByteArray("5") << goodDigest
                                            << "Urgente [MANDATORY]" << true << qint64(5) << QString(64, u'f');
        // A digest that cannot be used, by its algorithm or by its length, leaves the field empty
        // and does not make the release invalid.
        QTest::newRow("digest of another algorithm counts as none")
            << QByteArray("\"x\"") << QByteArray("5") << QByteArray("\"sha512:abcd\"") << "x" << false << qint64(5) << none;
        QTest::newRow("digest too short counts as none")
            << QByteArray("\"x\"") << QByteArray("5") << QByteArray("\"sha256:abcd\"") << "x" << false << qint64(5) << none;
    }

    void readsOptionalFields()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, size);
        QFETCH(QByteArray, digest);
        // Written out instead of calling asset(), which always puts in the size and digest keys
        // and so could not show them absent.
        OrderedJson assetJson = {{"name", "a.zip"}, {"browser_download_url", "https://x/a.zip"}};
        if (!size.isEmpty())
            assetJson["size"] = OrderedJson::parse(size.toStdString());
        if (!digest.isEmpty())
            assetJson["digest"] = OrderedJson::parse(digest.toStdString());
        OrderedJson document = release(OrderedJson::array({assetJson}));
        // release() always writes a body, so it is removed first and put back only if the row has
        // one.
        document.erase("body");
        if (!body.isEmpty())
            document["body"] = OrderedJson::parse(body.toStdString());

        const UpdateInfo info = UpdateInfo::fromGitHubRelease(document);
        // QTEST compares the value with the column of that name in the current row, which is why
        // these columns are not fetched above.
        QTEST(info.changelog, "changelog");
        QTEST(info.isMandatory, "mandatory");
        QTEST(info.downloadSize, "downloadSize");
        QTEST(info.downloadDigest, "downloadDigest");
    }

    // Each row spoils one part of a document that is otherwise valid and names a word the error
    // message must contain, so that a refusal for some other reason does not pass.
    void refusesMissingOrIllTypedFields_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("mentioned");
        const QByteArray okAsset = "{'name':'a.zip','browser_download_url':'https://x'}";
        QTest::newRow("not an object") << QByteArray("[]") << "objeto";
        QTest::newRow("no tag") << jsonText("{'published_at':'2024-01-01T00:00:00Z','assets':[" + okAsset + "]}") << "tag_name";
        QTest::newRow("tag not text") << jsonText("{'tag_name':2,'published_at':'2024-01-01T00:00:00Z','assets':[" + okAsset + "]}") << "tag_name";
        QTest::newRow("no date") << jsonText("{'tag_name':'v3','assets':[" + okAsset + "]}") << "published_at";
        QTest::newRow("date not ISO") << jsonText("{'tag_name':'v3','published_at':'ayer','assets':[" + okAsset + "]}") << "published_at";
        QTest::newRow("no assets") << jsonText("{'tag_name':'v3','published_at':'2024-01-01T00:00:00Z'}") << "assets";
        QTest::newRow("empty assets") << jsonText("{'tag_name':'v3','published_at':'2024-01-01T00:00:00Z','assets':[]}") << "assets";
        QTest::newRow("asset without url") << jsonText("{'tag_name':'v3','published_at':'2024-01-01T00:00:00Z','assets':[{'name':'a.zip'}]}") << "browser_download_url";
        // A size of the wrong type is refused, while a null or absent one is read as 0 in the
        // optional fields test. The body follows the same rule in the next row.
        QTest::newRow("size as text") << jsonText("{'tag_name':'v3','published_at':'2024-01-01T00:00:00Z','assets':[{'name':'a.zip','browser_download_url':'https://x','size':'9'}]}") << "size";
        QTest::newRow("body as number") << jsonText("{'tag_name':'v3','body':1,'published_at':'2024-01-01T00:00:00Z','assets':[" + okAsset + "]}") << "body";
    }

    void refusesMissingOrIllTypedFields()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, mentioned);
        try {
            UpdateInfo::fromGitHubRelease(parseJsonText(document));
            // Reached only if nothing was thrown. An exception of a type unrelated to FormatError
            // is not caught here and also fails the test.
            QFAIL("a bad release document was accepted");
        } catch (const FormatError &error) {
            QVERIFY2(errorText(error).contains(mentioned), qPrintable(errorText(error)));
        }
    }

    // The tag "v2.1.0-beta-rev" loses its first letter and also its last, so the removal is not
    // limited to a prefix.
    void removesEveryLowerCaseV()
    {
        OrderedJson document = release(OrderedJson::array({asset("a.zip", "https://x")}));
        document["tag_name"] = "v2.1.0-beta-rev";
        QCOMPARE(UpdateInfo::fromGitHubRelease(document).version, QStringLiteral("2.1.0-beta-re"));
    }

    // The rows stand on both sides of the unit limits: 1023 stays in bytes, 1024 becomes 1.0 KB,
    // and 1536 / 1024 gives 1.5 KB. Zero, the value for a missing size, is shown as unknown. MB is
    // the largest unit, so 5368709120 / 1048576 gives 5120.0 MB.
    void formatsTheSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "Desconocido";
        QTest::newRow("1") << qint64(1) << "1 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("15728640") << qint64(15728640) << "15.0 MB";
        QTest::newRow("5 GB stays in MB") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MB";
    }

    void formatsTheSize()
    {
        QFETCH(qint64, size);
        UpdateInfo info;
        info.downloadSize = size;
        QTEST(info.formattedSize(), "text");
    }

    // Ages are cut down to whole units, not rounded: 3 hours 59 minutes gives 3 hours, and 30
    // hours is one whole day, so "Ayer". One second short of 604800 still gives 6 days; from
    // 604800 on, the date itself is shown, without leading zeros.
    void formatsTheDate_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("25 minutes") << qint64(25 * 60) << "Hace 25 minutos";
        QTest::newRow("just now") << qint64(10) << "Hace 0 minutos";
        QTest::newRow("1 hour, no singular") << qint64(3600) << "Hace 1 horas";
        QTest::newRow("3 hours") << qint64(3 * 3600 + 59 * 60) << "Hace 3 horas";
        QTest::newRow("30 hours") << qint64(30 * 3600) << "Ayer";
        QTest::newRow("3 days") << qint64(3 * 86400 + 100) << "Hace 3 días";
        QTest::newRow("6 days 23 hours") << qint64(7 * 86400 - 1) << "Hace 6 días";
        QTest::newRow("7 days") << qint64(7 * 86400) << "5/3/2024";
        QTest::newRow("10 days") << qint64(10 * 86400) << "5/3/2024";
        QTest::newRow("2 hours ahead") << qint64(-2 * 3600) << "Hace -2 horas";
        QTest::newRow("3 days ahead") << qint64(-3 * 86400) << "Hace -3 días";
    }

    void formatsTheDate()
    {
        QFETCH(qint64, secondsAgo);
        UpdateInfo info;
        // Late in the UTC day: the date shown is the UTC one, not the local one.
        info.releaseDate = QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC);
        // The current time is passed in, so the result does not depend on the clock. For the 7 day
        // row it is 12 March at 23:30 UTC, and the text still has to show the release date, 5
        // March.
        QTEST(info.formattedDate(info.releaseDate.addSecs(secondsAgo)), "text");
    }

    void convertsToJsonInItsKeyOrder()
    {
        const UpdateInfo info = UpdateInfo::fromGitHubRelease(
            release(OrderedJson::array({asset("a.zip", "https://x/a.zip", 7, "sha256:" + hexDigest)}), "[mandatory] fix"));
        // Compares the dumped text, not the parsed values, so the order of the keys counts as
        // well. The digest given to the asset does not appear in the output, and the date is
        // written in UTC with milliseconds.
        QCOMPARE(QString::fromStdString(info.toJson().dump()),
                 QStringLiteral("{'version':'2.1.0','downloadUrl':'https://x/a.zip','changelog':'[mandatory] fix',"
                                "'releaseDate':'2024-03-05T10:20:30.000Z','downloadSize':7,'isMandatory':true}")
                     .replace(u'\'', u'"'));
    }
};

// Nothing here draws, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestUpdateInfo)
#include "tst_update_info.moc"
