// labels: unit
// Test-data profiles: the portable file name made from a profile's name, the file format (a
// configuration file with the name kept inside), and the store in the folder perfiles.
#include "models/config_model.h"
#include "models/test_profile.h"
#include "platform/errors.h"
#include "platform/portable_file_name.h"
#include "services/config_service.h"
#include "services/profile_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

ConfigModel refusedCardConfig()
{
    ConfigModel config = ConfigModel::defaultConfig();
    config.payment.cardNumber = u"4000000000000002"_s;
    config.passenger.name = u"Ana"_s;
    return config;
}

QString raisedBy(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

} // namespace

class TestProfiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesBecomePortableFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << u"tarjeta-aceptada"_s << u"tarjeta-aceptada"_s;
        QTest::newRow("blanks and accents stay") << u"Pasajero Gómez"_s << u"Pasajero Gómez"_s;
        QTest::newRow("every character Windows forbids") << u"a<b>c:d\"e/f\\g|h?i*j"_s << u"a_b_c_d_e_f_g_h_i_j"_s;
        QTest::newRow("a path is no path") << u"..\\..\\Windows\\win.ini"_s << u"_.._Windows_win.ini"_s;
        QTest::newRow("an absolute path") << u"/etc/passwd"_s << u"_etc_passwd"_s;
        QTest::newRow("a drive") << u"C:perfil"_s << u"C_perfil"_s;
        QTest::newRow("control characters") << u"uno\tdos\nres"_s << u"uno_dos_res"_s;
        QTest::newRow("device name") << u"CON"_s << u"_CON"_s;
        QTest::newRow("device name in lower case") << u"nul"_s << u"_nul"_s;
        QTest::newRow("device name with extension") << u"LPT1.datos"_s << u"_LPT1.datos"_s;
        QTest::newRow("device name before a blank") << u"AUX .txt"_s << u"_AUX .txt"_s;
        QTest::newRow("port with superscript digit") << u"COM¹"_s << u"_COM¹"_s;
        QTest::newRow("console device") << u"conin$"_s << u"_conin$"_s;
        QTest::newRow("not a device") << u"CONSOLA"_s << u"CONSOLA"_s;
        QTest::newRow("port number too large") << u"COM10"_s << u"COM10"_s;
        QTest::newRow("trailing dots and blanks") << u"perfil. . ."_s << u"perfil"_s;
        QTest::newRow("leading dots (hidden, parent)") << u"..oculto"_s << u"oculto"_s;
        QTest::newRow("only dots") << u"..."_s << u"_"_s;
        QTest::newRow("decomposed accents are composed") << u"Jose\u0301"_s << u"Jos\u00e9"_s;
        QTest::newRow("too long") << QString(100, u'x') << QString(PortableFileName::maxLength, u'x');
        QTest::newRow("cut before a character of two units")
            << QString(PortableFileName::maxLength - 1, u'x') + u"🚌"_s << QString(PortableFileName::maxLength - 1, u'x');
        QTest::newRow("cut, then trailing dots dropped")
            << QString(PortableFileName::maxLength - 2, u'x') + u". z"_s << QString(PortableFileName::maxLength - 2, u'x');
    }

    void namesBecomePortableFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        const QString made = PortableFileName::fromName(name);
        QCOMPARE(made, fileName);
        // What is made is itself portable: making it again changes nothing.
        QCOMPARE(PortableFileName::fromName(made), made);
        QVERIFY(!PortableFileName::isReservedOnWindows(made));
    }

    void namesThatCannotNameAProfile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << u""_s << u"El nombre del perfil no puede estar vacío"_s;
        QTest::newRow("blanks only") << u"   "_s << u"El nombre del perfil no puede estar vacío"_s;
        QTest::newRow("too long") << QString(TestProfile::maxNameLength + 1, u'a')
                                  << u"El nombre del perfil no puede tener más de 64 caracteres"_s;
        QTest::newRow("a line break inside") << u"uno\ndos"_s << u"El nombre del perfil no puede tener caracteres de control"_s;
        QTest::newRow("longest") << QString(TestProfile::maxNameLength, u'a') << QString();
        QTest::newRow("symbols are fine") << u"Visa: 4111/1111?"_s << QString();
    }

    void namesThatCannotNameAProfile()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(TestProfile::nameProblem(TestProfile::normalizedName(name)).value_or(QString()), problem);
    }

    // A profile is config.json with its name at the end: the configuration's readers take it as
    // it is, and a copy of config.json reads as a profile named by its file.
    void profileAndConfigurationFilesStandInForEachOther()
    {
        const TestProfile profile{u"Visa: 4111/1111?"_s, u"Visa_ 4111_1111_.json"_s, refusedCardConfig()};
        const QByteArray text = profile.toFileText();
        QByteArray expected = profile.config.toFileText();
        expected.chop(2); // "\n}"
        expected += ",\n  \"profileName\": \"Visa: 4111/1111?\"\n}";
        QCOMPARE(text, expected);
        QCOMPARE(ConfigModel::fromFileText(text), profile.config);
        QCOMPARE(TestProfile::fromFileText(text, profile.fileName), profile);

        QTemporaryDir app;
        const ConfigService configs(app.path());
        writeFile(configs.getConfigPath(), text);
        QCOMPARE(configs.readConfig(), profile.config); // read, not repaired
        QCOMPARE(readFile(configs.getConfigPath()), text);

        const TestProfile fromConfigJson = TestProfile::fromFileText(profile.config.toFileText(), u"copia de config.json"_s);
        QCOMPARE(fromConfigJson.name, u"copia de config"_s);
        QCOMPARE(fromConfigJson.config, profile.config);
    }

    void savesListsAndFindsProfiles()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        QCOMPARE(TestSupport::portablePath(profiles.profilesPath()), app.filePath(u"perfiles"_s));
        QVERIFY(profiles.listProfiles().profiles.isEmpty()); // no folder yet: no profiles, no error

        const TestProfile saved = profiles.saveProfile(u"  Visa: 4111/1111?  "_s, refusedCardConfig());
        QCOMPARE(saved.name, u"Visa: 4111/1111?"_s);
        QCOMPARE(saved.fileName, u"Visa_ 4111_1111_.json"_s);
        QCOMPARE(QDir(profiles.profilesPath()).entryList(QDir::Files), QStringList{saved.fileName});
        profiles.saveProfile(u"aceptada"_s, ConfigModel::defaultConfig());

        const ProfileListing listing = profiles.listProfiles();
        QCOMPARE(listing.names(), (QStringList{u"aceptada"_s, u"Visa: 4111/1111?"_s}));
        QVERIFY(listing.damaged.isEmpty());
        QCOMPARE(profiles.findProfile(u"visa: 4111/1111?"_s), saved);
        QCOMPARE(profiles.findProfile(u"aceptada"_s).config, ConfigModel::defaultConfig());
        QCOMPARE(raisedBy([&] { profiles.findProfile(u"Visa"_s); }), u"Exception: No existe el perfil \"Visa\""_s);
    }

    // A name whose file exists already (the same name, in other case, or another name made into
    // the same file) is refused unless told to replace it; nothing is lost either way.
    void aTakenNameIsReplacedOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("same name") << u"visa"_s;
        QTest::newRow("other case") << u"VISA"_s;
        QTest::newRow("same file") << u"visa."_s;
    }

    void aTakenNameIsReplacedOnlyWhenAsked()
    {
        QFETCH(QString, second);
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        profiles.saveProfile(u"visa"_s, ConfigModel::defaultConfig());
        QCOMPARE(profiles.takenFile(second), u"visa.json"_s);
        QCOMPARE(raisedBy([&] { profiles.saveProfile(second, refusedCardConfig()); }),
                 u"Exception: Ya existe un perfil guardado como visa.json"_s);
        QCOMPARE(profiles.findProfile(u"visa"_s).config, ConfigModel::defaultConfig());

        profiles.saveProfile(second, refusedCardConfig(), ProfileService::Existing::replace);
        QCOMPARE(QDir(profiles.profilesPath()).entryList(QDir::Files), QStringList{u"visa.json"_s});
        QCOMPARE(profiles.listProfiles().profiles.size(), 1);
        QCOMPARE(profiles.findProfile(second).config, refusedCardConfig());
        QVERIFY(!profiles.takenFile(u"otra"_s));
    }

    void refusesNamesThatCannotNameAProfile()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        QCOMPARE(raisedBy([&] { profiles.saveProfile(u" "_s, ConfigModel::defaultConfig()); }),
                 u"Exception: El nombre del perfil no puede estar vacío"_s);
        QVERIFY(!QFile::exists(profiles.profilesPath()));
    }

    // Each damaged file is listed with its error; the good ones are listed all the same.
    void damagedFilesAreListedWithTheirError()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        profiles.saveProfile(u"buena"_s, ConfigModel::defaultConfig());
        const QString folder = profiles.profilesPath();
        writeFile(folder + u"/roto.json"_s, "{\"chromePath\": ");
        QByteArray daysAsText = ConfigModel::defaultConfig().toFileText();
        daysAsText.replace("\"days\": 5", "\"days\": \"5\"");
        writeFile(folder + u"/dias.json"_s, daysAsText);
        QByteArray numberedName = ConfigModel::defaultConfig().toFileText();
        numberedName.replace("\"login\"", "\"profileName\": 7,\n  \"login\"");
        writeFile(folder + u"/numero.json"_s, numberedName);
        writeFile(folder + u"/arreglo.json"_s, "[]");
        MAKE_LINK_OR_SKIP(folder + u"/buena.json"_s, folder + u"/enlace.json"_s);
        writeFile(folder + u"/notas.txt"_s, "no es un perfil");

        const ProfileListing listing = profiles.listProfiles();
        QCOMPARE(listing.names(), QStringList{u"buena"_s});
        QMap<QString, QString> errors;
        for (const DamagedProfile &damaged : listing.damaged)
            errors.insert(damaged.name, damaged.error);
        QCOMPARE(errors.keys(), (QStringList{u"arreglo"_s, u"dias"_s, u"enlace"_s, u"numero"_s, u"roto"_s}));
        QVERIFY2(errors[u"roto"_s].startsWith(u"JSON inválido"_s), qPrintable(errors[u"roto"_s]));
        QCOMPARE(errors[u"dias"_s], u"La clave \"days\" debe ser un número"_s);
        QCOMPARE(errors[u"numero"_s], u"La clave \"profileName\" debe ser un texto"_s);
        QCOMPARE(errors[u"arreglo"_s], u"Se esperaba un objeto JSON"_s);
        QVERIFY2(errors[u"enlace"_s].contains(u"enlace"_s), qPrintable(errors[u"enlace"_s]));

        const QString raised = raisedBy([&] { profiles.findProfile(u"dias"_s); });
        QCOMPARE(raised, u"Exception: El perfil \"dias\" no es válido (dias.json): La clave \"days\" debe ser un número"_s);
        // Saving over a damaged file is replacing it.
        QCOMPARE(profiles.takenFile(u"roto"_s), u"roto.json"_s);
    }

    // A file renamed by hand is known by its new name: its name inside no longer gives its file.
    void aRenamedFileIsKnownByItsFileName()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        const TestProfile saved = profiles.saveProfile(u"visa"_s, refusedCardConfig());
        QVERIFY(QFile::rename(profiles.profilesPath() + u"/visa.json"_s, profiles.profilesPath() + u"/mastercard.json"_s));
        QCOMPARE(profiles.listProfiles().names(), QStringList{u"mastercard"_s});
        QCOMPARE(profiles.findProfile(u"mastercard"_s).config, saved.config);
    }

    // The folder is the program's own: one put in its place as a link is neither read nor written.
    void aLinkInPlaceOfTheFolderIsRefused()
    {
        QTemporaryDir app;
        QTemporaryDir elsewhere;
        const ProfileService profiles(app.path());
        MAKE_LINK_OR_SKIP(elsewhere.path(), profiles.profilesPath());
        QVERIFY(!raisedBy([&] { profiles.listProfiles(); }).isEmpty());
        QVERIFY(!raisedBy([&] { profiles.saveProfile(u"visa"_s, ConfigModel::defaultConfig()); }).isEmpty());
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    // A profile file that is a link to a file elsewhere is not written through, even when told to
    // replace it: the file it points at keeps its bytes.
    void aLinkInPlaceOfAProfileIsNotWrittenThrough()
    {
        QTemporaryDir app;
        QTemporaryDir elsewhere;
        const ProfileService profiles(app.path());
        profiles.saveProfile(u"buena"_s, ConfigModel::defaultConfig());
        const QString outside = elsewhere.filePath(u"ajeno.json"_s);
        writeFile(outside, "ajeno");
        MAKE_LINK_OR_SKIP(outside, profiles.profilesPath() + u"/visa.json"_s);
        QVERIFY(!raisedBy([&] {
                     profiles.saveProfile(u"visa"_s, refusedCardConfig(), ProfileService::Existing::replace);
                 }).isEmpty());
        QCOMPARE(readFile(outside), QByteArray("ajeno"));
    }
};

QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
