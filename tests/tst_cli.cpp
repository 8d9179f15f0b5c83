// labels: integration
#include "build_settings.h"
#include "git_fixtures.h"
#include "git_http_server.h"
#include "https_test_server.h"
#include "test_support.h"
#include "seeded_history.h"
#include "workspace_fixture.h"

#include "models/config_model.h"
#include "models/secret_masking.h"
#include "platform/script_run_marker.h"
#include "services/git_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/keychain_credential_store.h"
#include "private_keyring.h"
#include <QTimer>
#include <QXmlStreamReader>

#include <csignal>
#include <unistd.h>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

using TestSupport::keyringSessionVariable;

const QString gitUser = QStringLiteral("qa.tester");
const QString gitToken = QStringLiteral("glpat-Secreto-9f8e7d6c5b4a");
const QString mainBranch = QLatin1String(GitFixtures::mainBranch);
const QRegularExpression stamp(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )"));

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
    QStringList outLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

// The command lines of every process on the machine.
QList<QByteArray> commandLines()
{
    QList<QByteArray> lines;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly))
            lines.append(file.readAll().replace('\0', ' '));
    }
    return lines;
}

// One sendaluz-bot child. The local servers answer from this process's event loop, so waiting
// for the child keeps that loop running.
class CliProcess {
public:
    explicit CliProcess(const QStringList &arguments,
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                        const QString &workingDirectory = QString(), bool ownProcessGroup = false)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(workingDirectory);
        // In a group of its own, like a job of an interactive shell: Ctrl+C there reaches the
        // program and every script that it started.
        if (ownProcessGroup)
            m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStringLiteral(SENDALUZ_BOT_PATH), arguments);
    }

    QProcess &process() { return m_process; }
    // Everything printed so far on standard output.
    QString outSoFar()
    {
        m_out += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_out);
    }

    CliResult finish(const QByteArray &input = {})
    {
        if (!input.isNull()) {
            m_process.write(input);
            m_process.closeWriteChannel();
        }
        if (m_process.state() != QProcess::NotRunning) {
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a hung child fails the test below
            loop.exec();
        }
        CliResult result;
        result.exitCode = m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            ? m_process.exitCode()
            : -1;
        result.out = outSoFar();
        result.err = QString::fromUtf8(m_process.readAllStandardError());
        return result;
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

CliResult runCli(const QStringList &arguments, const QByteArray &input = QByteArray(""),
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    CliProcess child(arguments, environment);
    return child.finish(input);
}

QString describe(const CliResult &result)
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(result.exitCode).arg(result.out, result.err);
}

// One test case of a JUnit report, as read back.
struct JunitCase {
    QString className;
    QString name;
    QString outcome = QStringLiteral("passed"); // or failure, error, skipped
    QString message;
    QString type;
    QString systemOut;
};

QList<JunitCase> readJunit(const QString &path, QMap<QString, QString> *suiteAttributes = nullptr)
{
    QList<JunitCase> cases;
    QXmlStreamReader xml(readFile(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"testsuite" && suiteAttributes) {
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                suiteAttributes->insert(attribute.name().toString(), attribute.value().toString());
        } else if (name == u"testcase") {
            JunitCase testCase;
            testCase.className = xml.attributes().value(QStringLiteral("classname")).toString();
            testCase.name = xml.attributes().value(QStringLiteral("name")).toString();
            cases.append(testCase);
        } else if (name == u"failure" || name == u"error" || name == u"skipped") {
            cases.last().outcome = name.toString();
            cases.last().message = xml.attributes().value(QStringLiteral("message")).toString();
            cases.last().type = xml.attributes().value(QStringLiteral("type")).toString();
        } else if (name == u"system-out") {
            cases.last().systemOut = xml.readElementText();
        }
    }
    if (xml.hasError())
        qWarning() << "JUnit report is not well-formed:" << xml.errorString();
    return xml.hasError() ? QList<JunitCase>() : cases;
}

// The summary line of one script: ID, SCRIPT, ESTADO, DURACIÓN, CAPTURAS, EVIDENCIAS.
QStringList summaryOf(const CliResult &result, const QString &script)
{
    const QStringList lines = result.outLines();
    const qsizetype header = lines.indexOf(QStringLiteral("ID\tSCRIPT\tESTADO\tDURACIÓN\tCAPTURAS\tEVIDENCIAS"));
    for (qsizetype i = header + 1; header >= 0 && i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(u'\t');
        if (fields.size() == 6 && fields.at(1) == script)
            return fields;
    }
    return {};
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

    bool keyringAvailable() const { return qgetenv(keyringSessionVariable) == "ok"; }
    // The private keyring lives as long as this test program: a test that stores credentials
    // removes them, so the next one starts without any.
    void forgetStoredCredentials() const
    {
        if (!keyringAvailable())
            return;
        KeychainCredentialStore store;
        for (const QString &key : {GitService::usernameKey(), GitService::passwordKey()})
            QVERIFY(TestSupport::runTask(store.remove(key)).succeeded);
    }

private Q_SLOTS:
    // The screen's clean-up from the command line: only a listing without --yes; with it, the old
    // folders go and nothing outside the evidence folder is touched, whatever the folder holds.
    void historyCleanDeletesOnlyOldFolders()
    {
        QTemporaryDir applicationDir;
        const QString root = applicationDir.filePath(u"workspace/evidencias"_qs);
        const QDateTime now = QDateTime::currentDateTime();
        const auto folderOf = [&](const QString &script, int daysAgo, const QString &id) {
            return root + u'/' + script + u'_' + now.addDays(-daysAgo).toString(u"yyyy-MM-dd_HH-mm-ss"_qs) + u'_' + id;
        };
        const QString old = folderOf(u"boletoredondo"_qs, 10, u"a1b2c3d4"_qs);
        const QString recent = folderOf(u"boletosencillo"_qs, 2, u"b1b2c3d4"_qs);
        TestSupport::writeFile(old + u"/1.png"_qs, QByteArray(1000, 'x'));
        TestSupport::writeFile(recent + u"/1.png"_qs, QByteArray(1000, 'x'));
        // An old run's folder holding a link to a folder outside the workspace, and a link named
        // like an old run's folder: the outside folder survives both.
        const QTemporaryDir outside;
        TestSupport::writeFile(outside.filePath(u"keep.png"_qs), "keep");
        MAKE_LINK_OR_SKIP(outside.path(), old + u"/enlace"_qs);
        MAKE_LINK_OR_SKIP(outside.path(), folderOf(u"boletoabierto"_qs, 20, u"c1b2c3d4"_qs));

        CliResult result = runCli({u"history"_qs, u"clean"_qs, u"--older-than"_qs, u"5"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY2(result.out.contains(old + u'\n') && !result.out.contains(recent), qPrintable(describe(result)));
        QVERIFY2(result.out.contains(u"Se eliminarían 1 carpetas anteriores a 5 días: 1 imágenes, 1000 B"_qs), qPrintable(describe(result)));
        QVERIFY(result.out.contains(u"Nada eliminado: repita con --yes para eliminarlas."_qs));
        QVERIFY(QFileInfo::exists(old + u"/1.png"_qs));

        result = runCli({u"history"_qs, u"clean"_qs, u"--older-than=5"_qs, u"--yes"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.outLines(), QStringList{u"1 carpetas eliminadas (1000 B liberados)"_qs});
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(recent + u"/1.png"_qs));
        QVERIFY(QFileInfo::exists(outside.filePath(u"keep.png"_qs)));

        result = runCli({u"history"_qs, u"clean"_qs, u"--older-than"_qs, u"30"_qs, u"--yes"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.outLines(), QStringList{u"No hay evidencias anteriores a 30 días"_qs});
    }

    void usageAndExitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expectedOut");
        QTest::addColumn<QString>("expectedErr");
        const QString usage = QStringLiteral("Uso: sendaluz-bot");
        QTest::newRow("version") << QStringList{u"--version"_qs} << 0 << QString::fromLatin1(BuildSettings::version) + u"\n"_qs << QString();
        QTest::newRow("help") << QStringList{u"--help"_qs} << 0 << usage << QString();
        QTest::newRow("help of a command") << QStringList{u"run"_qs, u"-h"_qs} << 0 << usage << QString();
        QTest::newRow("no command") << QStringList{u"--app-dir"_qs, u"/tmp"_qs} << 2 << QString() << u"Falta el comando"_qs;
        QTest::newRow("unknown command") << QStringList{u"compilar"_qs} << 2 << QString() << u"Comando desconocido: compilar"_qs;
        QTest::newRow("unknown option") << QStringList{u"scripts"_qs, u"--todo"_qs} << 2 << QString() << u"Opción desconocida: --todo"_qs;
        QTest::newRow("extra word") << QStringList{u"config"_qs, u"sobra"_qs} << 2 << QString() << u"Argumento de más: sobra"_qs;
        QTest::newRow("run without script") << QStringList{u"run"_qs} << 2 << QString() << u"Falta el script"_qs;
        QTest::newRow("jobs above ten") << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--jobs"_qs, u"11"_qs} << 2
                                        << QString() << u"--jobs debe ser un número de 1 a 10: 11"_qs;
        QTest::newRow("jobs not a number") << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--jobs=dos"_qs} << 2
                                           << QString() << u"--jobs debe ser un número de 1 a 10: dos"_qs;
        QTest::newRow("option without value") << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--junit"_qs} << 2
                                              << QString() << u"Falta el valor de --junit"_qs;
        for (const char *shard : {"0/2", "3/2", "1/0", "dos"})
            QTest::addRow("shard %s", shard) << QStringList{u"run"_qs, u"--shard"_qs, QString::fromLatin1(shard)} << 2
                                             << QString() << u"--shard debe ser I/N"_qs;
        QTest::newRow("retries negative") << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--retries=-1"_qs} << 2
                                          << QString() << u"--retries debe ser un número de 0 a 10: -1"_qs;
        QTest::newRow("retries not a number") << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--retries"_qs, u"uno"_qs} << 2
                                              << QString() << u"--retries debe ser un número de 0 a 10: uno"_qs;
        QTest::newRow("credentials without user") << QStringList{u"credentials"_qs, u"set"_qs} << 2 << QString()
                                                  << u"Falta --user NOMBRE"_qs;
        QTest::newRow("token as an argument") << QStringList{u"credentials"_qs, u"set"_qs, u"--user"_qs, gitUser, u"--token"_qs, gitToken}
                                              << 2 << QString() << u"Opción desconocida: --token"_qs;
        QTest::newRow("unknown update action") << QStringList{u"update"_qs, u"install"_qs} << 2 << QString()
                                               << u"Acción desconocida de update: install"_qs;
        QTest::newRow("history clean without days") << QStringList{u"history"_qs, u"clean"_qs} << 2 << QString()
                                                    << u"Falta --older-than DÍAS"_qs;
        for (const char *days : {"0", "-3", "cinco"})
            QTest::addRow("history clean older than %s", days)
                << QStringList{u"history"_qs, u"clean"_qs, u"--older-than"_qs, QString::fromLatin1(days)} << 2 << QString()
                << u"--older-than debe ser un número de días, 1 o más: "_qs + QString::fromLatin1(days);
        QTest::newRow("history clean with json") << QStringList{u"history"_qs, u"clean"_qs, u"--older-than"_qs, u"5"_qs, u"--json"_qs}
                                                 << 2 << QString() << u"history clean no admite --json"_qs;
        QTest::newRow("yes without clean") << QStringList{u"history"_qs, u"--yes"_qs} << 2 << QString()
                                           << u"--yes solo vale con history clean"_qs;
        QTest::newRow("unknown history action") << QStringList{u"history"_qs, u"borrar"_qs} << 2 << QString()
                                                << u"Acción desconocida de history: borrar"_qs;
        QTest::newRow("switch-branch without branch") << QStringList{u"switch-branch"_qs} << 2 << QString() << u"Falta la rama"_qs;
        QTest::newRow("config and profile together")
            << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--config"_qs, u"c.json"_qs, u"--profile"_qs, u"visa"_qs} << 2
            << QString() << u"--config y --profile no se pueden usar juntos"_qs;
        QTest::newRow("profile named twice")
            << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--profile"_qs, u"visa"_qs, u"--profile= VISA"_qs} << 2
            << QString() << u"El perfil VISA aparece más de una vez"_qs;
        QTest::newRow("profile without name") << QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--profile="_qs} << 2
                                              << QString() << u"--profile: El nombre del perfil no puede estar vacío"_qs;
        QTest::newRow("profiles without action") << QStringList{u"profiles"_qs} << 2 << QString()
                                                 << u"Falta la acción de profiles (list, show o import)"_qs;
        QTest::newRow("unknown profiles action") << QStringList{u"profiles"_qs, u"borrar"_qs} << 2 << QString()
                                                 << u"Acción desconocida de profiles: borrar"_qs;
        QTest::newRow("import without name") << QStringList{u"profiles"_qs, u"import"_qs, u"config.json"_qs} << 2 << QString()
                                             << u"Falta --name NOMBRE"_qs;
        QTest::newRow("name outside import") << QStringList{u"profiles"_qs, u"list"_qs, u"--name"_qs, u"visa"_qs} << 2
                                             << QString() << u"--name y --replace solo valen con profiles import"_qs;
        QTest::newRow("show without name") << QStringList{u"profiles"_qs, u"show"_qs} << 2 << QString()
                                           << u"Falta el nombre del perfil"_qs;
    }

    void usageAndExitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expectedOut);
        QFETCH(QString, expectedErr);
        const QTemporaryDir applicationDir;
        const CliResult result = runCli(arguments + QStringList{u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));
        QVERIFY2(result.out.contains(expectedOut), qPrintable(describe(result)));
        QVERIFY2(result.err.contains(expectedErr), qPrintable(describe(result)));
        if (exitCode == 2) // a usage error shows the usage text, and nothing of it touched the folder
            QVERIFY(result.err.contains(u"Uso: sendaluz-bot"));
        if (exitCode == 2 && arguments.first() != u"--app-dir")
            QVERIFY(QDir(applicationDir.path()).isEmpty());
        if (arguments.contains(u"--help"_qs)) {
            for (const char *command : {"config", "scripts", "validate", "run SCRIPT", "--profile NOMBRE", "profiles list",
                                        "profiles show", "profiles import", "credentials set", "clone", "pull",
                                        "switch-branch", "current-branch", "update check", "--app-dir"})
                QVERIFY2(result.out.contains(QLatin1String(command)), command);
        }
    }

    void configIsCreatedRepairedAndPrinted()
    {
        const QTemporaryDir applicationDir;
        const QString configPath = applicationDir.filePath(u"workspace/config.json"_qs);
        // Printed with its secrets masked, as the run records hold it.
        const auto shown = [](const ConfigModel &config) { return SecretMasking::maskedConfig(config).toFileText() + '\n'; };
        CliResult result = runCli({u"config"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.out.toUtf8(), shown(ConfigModel::defaultConfig()));
        QCOMPARE(readFile(configPath), ConfigModel::defaultConfig().toFileText());
        QVERIFY(result.err.contains(u"config.json no encontrado"));

        ConfigModel edited = ConfigModel::defaultConfig();
        edited.url = u"https://pruebas.example/"_qs;
        writeFile(configPath, edited.toFileText());
        result = runCli({u"config"_qs, u"--app-dir"_qs, applicationDir.path()});
        QCOMPARE(result.out.toUtf8(), shown(edited));

        writeFile(configPath, "{ no es json");
        result = runCli({u"config"_qs, u"--app-dir="_qs + applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.out.toUtf8(), shown(ConfigModel::defaultConfig()));
        const QStringList backups = QDir(applicationDir.filePath(u"workspace"_qs)).entryList({u"config.json.backup_*"_qs});
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readFile(applicationDir.filePath(u"workspace/"_qs + backups.first())), QByteArray("{ no es json"));
    }

    void configFailsWhenTheWorkspaceCannotBeMade()
    {
        const QTemporaryDir applicationDir;
        writeFile(applicationDir.filePath(u"workspace"_qs), "un archivo, no una carpeta");
        const CliResult result = runCli({u"config"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY(result.out.isEmpty());
    }

    void scriptsAndValidation()
    {
        WorkspaceFixture fixture;
        fixture.writeScriptSource(u"boletoRedondoIda"_qs, "console.log('x');\n");
        fixture.writeFile(u"ScriptCompra/utils.ts"_qs, "export {};\n");
        CliResult result = runCli({u"scripts"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.outLines(), (QStringList{u"boletoAbierto\tboletoAbierto.ts\tBoleto Abierto"_qs,
                                                 u"boletoRedondo\tboletoRedondo.ts\tBoleto Redondo"_qs,
                                                 u"boletoRedondoIda\tboletoRedondoIda.ts\tBoleto Redondo Ida"_qs,
                                                 u"boletoSencillo\tboletoSencillo.ts\tBoleto Sencillo"_qs}));

        result = runCli({u"validate"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.outLines(), QStringList{u"✓ Workspace listo para ejecutar scripts"_qs});

        // Ready with warnings: still exit 0, warnings in the order found.
        fixture.removeFile(u"ScriptCompra/package.json"_qs);
        fixture.removeFile(u"config.json"_qs);
        result = runCli({u"validate"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.outLines(), (QStringList{u"⚠️ package.json no encontrado en ScriptCompra"_qs,
                                                 u"⚠️ config.json no encontrado (se creará automáticamente)"_qs,
                                                 u"✓ Workspace listo para ejecutar scripts"_qs}));

        // Errors first, then warnings; exit 1.
        fixture.removeFile(u"Node"_qs);
        result = runCli({u"validate"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QCOMPARE(result.outLines().first(), u"❌ Node.js no encontrado en: "_qs + fixture.layout().nodeExecutablePath());
        QCOMPARE(result.outLines().at(1), u"⚠️ package.json no encontrado en ScriptCompra"_qs);

        const QTemporaryDir empty;
        result = runCli({u"validate"_qs, u"--app-dir"_qs, empty.path()});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.outLines(), (QStringList{u"❌ Workspace no existe. Clona el repositorio primero."_qs,
                                                 u"❌ Workspace no está listo para ejecutar scripts"_qs}));
        result = runCli({u"scripts"_qs, u"--app-dir"_qs, empty.path()});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.isEmpty());
    }

    void historyListsEvidenceFolders()
    {
        QTemporaryDir applicationDir;
        const QString root = applicationDir.filePath(u"workspace/evidencias"_qs);
        TestSupport::writeFile(root + u"/boletoredondo_2024-03-07_14-05-09_a1b2c3d4/1.png"_qs, QByteArray(1000, 'x'));
        TestSupport::writeFile(root + u"/boletoredondo_2024-03-07_14-05-09_a1b2c3d4/2.PNG"_qs, QByteArray(2000, 'x'));
        TestSupport::writeFile(root + u"/boletoredondo_2024-03-07_14-05-09_a1b2c3d4/notas.txt"_qs, QByteArray(5000, 'x'));
        TestSupport::writeFile(root + u"/boletosencillo_2024-03-08_09-00-00_b1b2c3d4/1.jpg"_qs, QByteArray(10, 'x'));
        // The newer run recorded its end; the older folder has no record.
        TestSupport::writeFile(root + u"/boletosencillo_2024-03-08_09-00-00_b1b2c3d4/run.json"_qs,
                               R"({"status": "failed", "exitCode": 3, "durationMs": 4200, "branch": "main", "commit": "0a1b2c3"})");

        CliResult result = runCli({u"history"_qs, u"--app-dir"_qs, applicationDir.path()});
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = result.outLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.first().startsWith(u"boletosencillo\t2024-03-08 09:00:00\t1\t10 B\t"_qs), qPrintable(lines.first()));
        QVERIFY2(lines.first().endsWith(u"_b1b2c3d4\tfailed\t3\t-"_qs), qPrintable(lines.first()));
        QVERIFY2(lines.last().startsWith(u"boletoredondo\t2024-03-07 14:05:09\t2\t2.9 KB\t"_qs), qPrintable(lines.last()));
        QVERIFY2(lines.last().endsWith(u"_a1b2c3d4\t-\t-\t-"_qs), qPrintable(lines.last()));

        result = runCli({u"history"_qs, u"--sort"_qs, u"size"_qs, u"--asc"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY(result.out.startsWith(u"boletosencillo"_qs));
        result = runCli({u"history"_qs, u"--sort"_qs, u"color"_qs, u"--app-dir"_qs, applicationDir.path()});
        QCOMPARE(result.exitCode, 2);

        // The same folders as JSON, one object per folder with stable keys, in the order asked for.
        result = runCli({u"history"_qs, u"--json"_qs, u"--sort"_qs, u"name"_qs, u"--asc"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QJsonParseError error;
        const QJsonArray folders = QJsonDocument::fromJson(result.out.toUtf8(), &error).array();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(folders.size(), 2);
        const QJsonObject first = folders.at(0).toObject();
        QCOMPARE(first.keys(), (QStringList{u"date"_qs, u"durationMs"_qs, u"exitCode"_qs, u"failureCause"_qs, u"imageCount"_qs,
                                            u"path"_qs, u"profileName"_qs, u"revision"_qs, u"scriptName"_qs, u"status"_qs,
                                            u"totalSize"_qs,
                                            u"totalSizeText"_qs}));
        QVERIFY(first.value(u"status"_qs).isNull());
        QVERIFY(first.value(u"profileName"_qs).isNull());
        QCOMPARE(first.value(u"scriptName"_qs).toString(), u"boletoredondo"_qs);
        QCOMPARE(first.value(u"date"_qs).toString(), u"2024-03-07T14:05:09"_qs);
        QCOMPARE(first.value(u"imageCount"_qs).toInt(), 2);
        QCOMPARE(first.value(u"totalSize"_qs).toInteger(), 3000);
        QCOMPARE(first.value(u"totalSizeText"_qs).toString(), u"2.9 KB"_qs);
        QCOMPARE(first.value(u"path"_qs).toString(), root + u"/boletoredondo_2024-03-07_14-05-09_a1b2c3d4"_qs);
        const QJsonObject second = folders.at(1).toObject();
        QCOMPARE(second.value(u"scriptName"_qs).toString(), u"boletosencillo"_qs);
        QCOMPARE(second.value(u"status"_qs).toString(), u"failed"_qs);
        QCOMPARE(second.value(u"exitCode"_qs).toInt(), 3);
        QCOMPARE(second.value(u"durationMs"_qs).toInteger(), 4200);
        QCOMPARE(second.value(u"revision"_qs).toString(), u"main@0a1b2c3"_qs);

        // The report of one folder, named by its folder name; a folder that does not exist is an error.
        result = runCli({u"report"_qs, u"boletosencillo_2024-03-08_09-00-00_b1b2c3d4"_qs, u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        const QString report = root + u"/boletosencillo_2024-03-08_09-00-00_b1b2c3d4/informe.html"_qs;
        QCOMPARE(result.outLines(), QStringList{report});
        QVERIFY(TestSupport::readFile(report).contains("main@0a1b2c3"));
        const QString elsewhere = applicationDir.filePath(u"compartir/informe.html"_qs);
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
        result = runCli({u"report"_qs, root + u"/boletoredondo_2024-03-07_14-05-09_a1b2c3d4"_qs, u"--output"_qs, elsewhere,
                         u"--app-dir"_qs, applicationDir.path()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY(TestSupport::readFile(elsewhere).contains("../workspace/evidencias/boletoredondo_2024-03-07_14-05-09_a1b2c3d4/1.png"));
        result = runCli({u"report"_qs, u"no_existe"_qs, u"--app-dir"_qs, applicationDir.path()});
        QCOMPARE(result.exitCode, 1);

        const QTemporaryDir empty;
        result = runCli({u"history"_qs, u"--json"_qs, u"--app-dir"_qs, empty.path()});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(result.out.toUtf8()).array().size(), 0);
        QVERIFY(QJsonDocument::fromJson(result.out.toUtf8()).isArray());
    }

    void runPrintsStampedLinesSummaryAndJunit()
    {
        WorkspaceFixture fixture;
        // Prints the configuration it was given, takes two screenshots and a note, and passes.
        fixture.writeCompiledScript(u"boletoSencillo"_qs,
                                    "const fs = require('fs'), path = require('path');\n"
                                    "const config = JSON.parse(fs.readFileSync(process.env.CONFIG_PATH, 'utf8'));\n"
                                    "console.log('url=' + config.url);\n"
                                    "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'paso1.png'), 'png');\n"
                                    "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'notas.txt'), 'txt');\n"
                                    "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'paso2.jpg'), 'jpg');\n"
                                    "setTimeout(() => console.log('fin <ok> & \\u0007'), 300);\n");
        fixture.writeCompiledScript(u"boletoRedondo"_qs, "console.error('sin asientos'); process.exitCode = 3;\n");
        ConfigModel config = ConfigModel::defaultConfig();
        config.url = u"https://desde-config.example/"_qs;
        config.payment.cvv = u"9731"_qs; // distinct enough to look for in every written file
        // With a credential store, the stored token pasted into a field is hidden wherever the
        // configuration is written.
        const QString token = u"glpat-nunca-en-un-archivo"_qs;
        if (keyringAvailable()) {
            const CliResult stored = runCli({u"credentials"_qs, u"set"_qs, u"--user"_qs, gitUser, u"--app-dir"_qs,
                                             fixture.applicationDir()}, token.toUtf8() + "\n");
            QVERIFY2(stored.exitCode == 0, qPrintable(describe(stored)));
            config.passenger.email = token;
        }
        const QString configFile = fixture.applicationDir() + u"/mi-config.json"_qs;
        writeFile(configFile, config.toFileText());
        const QString junit = fixture.applicationDir() + u"/reportes/junit.xml"_qs;
        QDir().mkpath(QFileInfo(junit).path());

        const CliResult result = runCli({u"run"_qs, u"boletoSencillo"_qs, u"boletoRedondo.ts"_qs, u"--jobs"_qs, u"2"_qs,
                                         u"--config"_qs, configFile, u"--junit"_qs, junit, u"--app-dir"_qs,
                                         fixture.applicationDir()});
        // One script ended with exit code 3: the run failed.
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));

        const QStringList passed = summaryOf(result, u"boletoSencillo"_qs);
        const QStringList failed = summaryOf(result, u"boletoRedondo"_qs);
        QVERIFY2(passed.size() == 6 && failed.size() == 6, qPrintable(describe(result)));
        QCOMPARE(passed.at(2), u"completed"_qs);
        QCOMPARE(passed.at(4), u"2"_qs);
        QVERIFY(passed.at(3).endsWith(u's'));
        QCOMPARE(failed.at(2), u"failed (código: 3)"_qs);
        QCOMPARE(failed.at(4), u"0"_qs);
        const QString evidence = passed.at(5);
        QVERIFY(evidence.startsWith(fixture.layout().workspacePath() + u"/evidencias/"_qs));
        QVERIFY(QFileInfo::exists(evidence + u"/paso1.png"_qs));

        // Two jobs: every console line carries its execution id, then the log's stamp.
        const QString passedId = passed.at(0), failedId = failed.at(0);
        QVERIFY(result.out.contains(u"["_qs + passedId + u"] "_qs));
        const QStringList consoleLines = result.outLines().filter(QRegularExpression(u"^\\[[0-9a-f]{8}\\] "_qs));
        QVERIFY(consoleLines.size() > 10);
        for (const QString &line : consoleLines)
            QVERIFY2(stamp.match(line.mid(11)).hasMatch(), qPrintable(line));
        QVERIFY(result.out.contains(u"] url=https://desde-config.example/"_qs));
        QVERIFY(result.out.contains(u"] ERROR: sin asientos"_qs));
        QVERIFY(result.out.contains(u"] Ejecutando: Boleto Sencillo"_qs));
        // Each run is removed from the state when it is over, like a closed tab: no copy is left.
        QVERIFY(QDir(fixture.layout().workspacePath() + u"/temp_configs"_qs).isEmpty());

        QMap<QString, QString> suite;
        const QList<JunitCase> cases = readJunit(junit, &suite);
        QCOMPARE(cases.size(), 2);
        QCOMPARE(suite.value(u"tests"_qs), u"2"_qs);
        QCOMPARE(suite.value(u"failures"_qs), u"1"_qs);
        QCOMPARE(cases.at(0).className, u"boletoSencillo"_qs);
        QCOMPARE(cases.at(0).name, u"Boleto Sencillo ["_qs + passedId + u']');
        QCOMPARE(cases.at(0).outcome, u"passed"_qs);
        QVERIFY(cases.at(0).systemOut.contains(u"url=https://desde-config.example/"_qs));
        QVERIFY(cases.at(0).systemOut.contains(u"fin <ok> &"_qs));
        QVERIFY(cases.at(0).systemOut.contains(u"[[ATTACHMENT|"_qs + evidence + u"/paso1.png]]"_qs));
        QVERIFY(cases.at(0).systemOut.contains(u"[[ATTACHMENT|"_qs + evidence + u"/paso2.jpg]]"_qs));
        QVERIFY(!cases.at(0).systemOut.contains(u"notas.txt"_qs));
        QVERIFY(stamp.match(cases.at(0).systemOut).hasMatch());
        QCOMPARE(cases.at(1).name, u"Boleto Redondo ["_qs + failedId + u']');
        QCOMPARE(cases.at(1).outcome, u"failure"_qs);
        QCOMPARE(cases.at(1).message, u"Ejecución terminó con errores (código: 3)"_qs);

        // Each run's record and console beside its screenshots.
        const QJsonObject record = QJsonDocument::fromJson(readFile(evidence + u"/run.json"_qs)).object();
        QCOMPARE(record.value(u"executionId"_qs).toString(), passedId);
        QCOMPARE(record.value(u"scriptName"_qs).toString(), u"boletoSencillo"_qs);
        QCOMPARE(record.value(u"status"_qs).toString(), u"completed"_qs);
        QCOMPARE(record.value(u"exitCode"_qs).toInt(-1), 0);
        QCOMPARE(record.value(u"screenshotCount"_qs).toInt(), 2);
        QCOMPARE(record.value(u"appVersion"_qs).toString(), QString::fromLatin1(BuildSettings::version));
        QVERIFY(record.value(u"durationMs"_qs).toInteger() > 0);
        QCOMPARE(record.value(u"configuration"_qs).toObject().value(u"url"_qs).toString(), u"https://desde-config.example/"_qs);
        const QByteArray console = readFile(evidence + u"/console.log"_qs);
        QVERIFY(console.contains("url=https://desde-config.example/"));
        QVERIFY(console.contains("fin <ok> &"));
        QVERIFY(stamp.match(QString::fromUtf8(console)).hasMatch());
        const QString failedEvidence = failed.at(5);
        const QJsonObject failedRecord = QJsonDocument::fromJson(readFile(failedEvidence + u"/run.json"_qs)).object();
        QCOMPARE(failedRecord.value(u"status"_qs).toString(), u"failed"_qs);
        QCOMPARE(failedRecord.value(u"exitCode"_qs).toInt(), 3);
        QCOMPARE(failedRecord.value(u"errorText"_qs).toString(), u"Ejecución terminó con errores (código: 3)"_qs);
        QVERIFY(readFile(failedEvidence + u"/console.log"_qs).contains("ERROR: sin asientos"));

        // The card number, the CVV and the token appear in no file of the evidence, the report or
        // the JUnit file, nor in what the program printed.
        QVERIFY(runCli({u"report"_qs, evidence, u"--app-dir"_qs, fixture.applicationDir()}).exitCode == 0);
        QStringList written{junit};
        for (const QString &folder : {evidence, failedEvidence}) {
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                written.append(folder + u'/' + name);
        }
        QVERIFY(written.contains(evidence + u"/informe.html"_qs));
        for (const QString &file : std::as_const(written)) {
            const QByteArray bytes = readFile(file);
            QVERIFY2(!bytes.contains(config.payment.cardNumber.toUtf8()), qPrintable(file));
            QVERIFY2(!bytes.contains(config.payment.cvv.toUtf8()), qPrintable(file));
            QVERIFY2(!bytes.contains(token.toUtf8()), qPrintable(file));
        }
        QVERIFY(!result.out.contains(token) && !result.out.contains(config.payment.cvv));
        forgetStoredCredentials();
    }

    // The printed console is exactly what the script wrote, line for line and in order, however
    // its output arrives; so is the JUnit report's.
    void runPrintsTheScriptsConsoleLineForLine_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("many lines in one write")
            << QByteArray("process.stdout.write('lote-1\\nlote-2\\nlote-3\\nlote-4\\nlote-5\\n');\n")
            << QStringList{u"lote-1"_qs, u"lote-2"_qs, u"lote-3"_qs, u"lote-4"_qs, u"lote-5"_qs};
        QTest::newRow("carriage returns")
            << QByteArray("process.stdout.write('a\\r\\nb\\rc\\n\\nd');\n")
            << QStringList{u"a"_qs, u"b"_qs, u"c"_qs, QString(), u"d"_qs};
        // Each line waits until the one before it is in the run's console file, so that the two
        // streams cannot overtake each other on their way.
        QTest::newRow("standard error between standard output lines")
            << QByteArray("const fs = require('fs'), path = require('path');\n"
                          "const console_ = path.join(process.env.EVIDENCE_PATH, 'console.log');\n"
                          "const shown = (text) => fs.existsSync(console_) && fs.readFileSync(console_, 'utf8').includes(text);\n"
                          "const after = (text, then) => { const t = setInterval(() => { if (shown(text)) { clearInterval(t); then(); } }, 20); };\n"
                          "console.log('uno');\n"
                          "after('uno', () => { console.error('dos'); after('ERROR: dos', () => console.log('tres')); });\n")
            << QStringList{u"uno"_qs, u"ERROR: dos"_qs, u"tres"_qs};
        QStringList burst;
        for (int i = 0; i < 100000; ++i)
            burst.append(u"linea %1"_qs.arg(i));
        QTest::newRow("a burst of 100,000 lines")
            << QByteArray("let text = '';\n"
                          "for (let i = 0; i < 100000; i++) text += 'linea ' + i + '\\n';\n"
                          "process.stdout.write(text);\n")
            << burst;
    }

    void runPrintsTheScriptsConsoleLineForLine()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, expected);

        WorkspaceFixture fixture;
        fixture.writeScriptSource(u"boletoConsola"_qs, "console.log('fuente');\n");
        fixture.writeCompiledScript(u"boletoConsola"_qs, script);
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        const CliResult result = runCli({u"run"_qs, u"boletoConsola"_qs, u"--junit"_qs, junit, u"--app-dir"_qs,
                                         fixture.applicationDir()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result).left(4000)));

        // The script's own lines lie between the environment block and the end block.
        const auto scriptPart = [](const QStringList &stampedLines) {
            QStringList messages;
            for (const QString &line : stampedLines) {
                if (stamp.match(line).hasMatch())
                    messages.append(line.mid(11));
            }
            const qsizetype blockEnd = messages.lastIndexOf(u"🔍 "_qs + QString(51, QChar(0x2550)));
            const qsizetype endBlock = messages.lastIndexOf(u"✓ Ejecución completada exitosamente"_qs) - 2;
            return blockEnd < 0 || endBlock < blockEnd ? QStringList() : messages.mid(blockEnd + 2, endBlock - blockEnd - 2);
        };
        const QStringList printed = scriptPart(result.out.split(u'\n'));
        QCOMPARE(printed.size(), expected.size());
        QCOMPARE(printed, expected);
        const QList<JunitCase> cases = readJunit(junit);
        QCOMPARE(cases.size(), 1);
        QCOMPARE(scriptPart(cases.at(0).systemOut.split(u'\n')), expected);
    }

    // The console of a run survives the program: a killed program leaves what the script printed.
    void killedProgramLeavesItsConsole()
    {
        WorkspaceFixture fixture;
        const QString pidFile = fixture.applicationDir() + u"/pids.txt"_qs;
        const TestSupport::PidFileKiller cleanup(pidFile);
        fixture.writeCompiledScript(u"boletoSencillo"_qs,
                                    "require('fs').appendFileSync(" + QJsonDocument(QJsonArray{pidFile}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                                        + ", process.pid + '\\n');\n"
                                    "console.log('antes de morir');\n"
                                    "setInterval(() => {}, 1000);\n");
        CliProcess child({u"run"_qs, u"boletoSencillo"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        const QString root = fixture.layout().workspacePath() + u"/evidencias"_qs;
        const auto consoleText = [&root]() -> QByteArray {
            const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return folders.isEmpty() ? QByteArray() : readFile(root + u'/' + folders.first() + u"/console.log"_qs);
        };
        const auto recordWritten = [&root] {
            const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return !folders.isEmpty() && QFileInfo::exists(root + u'/' + folders.first() + u"/run.json"_qs);
        };
        // Flushed within a second while the script still runs. The record at the start comes once
        // the workspace's revision is known, which may be after the first line on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(consoleText().contains("antes de morir") && recordWritten(), TestSupport::eventTimeoutMs);
        ::kill(pid_t(child.process().processId()), SIGKILL);
        QVERIFY(child.process().waitForFinished(TestSupport::eventTimeoutMs));
        QVERIFY(consoleText().contains("antes de morir"));
        const QString folder = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).first();
        const QJsonObject record = QJsonDocument::fromJson(readFile(root + u'/' + folder + u"/run.json"_qs)).object();
        QCOMPARE(record.value(u"status"_qs).toString(), u"running"_qs);
    }

    void runOfOneJobCompilesAndPasses()
    {
        WorkspaceFixture fixture;
        if (WorkspaceFixture::typeScriptCompilerPath().isEmpty())
            QSKIP("the TypeScript compiler of the test packages is not installed (scripts/install-deps)");
        fixture.writeScriptSource(u"boletoAbierto"_qs,
                                  "declare const require: any; declare const process: any;\n"
                                  "require('fs').writeFileSync(process.env.EVIDENCE_PATH + '/paso.png', 'png');\n"
                                  "console.log('compra');\n");
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        // Run from the application folder, as a CI job runs in its project folder: the screenshot
        // paths in the report are relative to it.
        CliProcess child({u"run"_qs, u"boletoAbierto"_qs, u"--junit"_qs, u"junit.xml"_qs, u"--app-dir"_qs, u"."_qs},
                         QProcessEnvironment::systemEnvironment(), fixture.applicationDir());
        const CliResult result = child.finish();
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        const QStringList lines = result.outLines();
        // One job: no id prefix, each line stamped as the log stamps it.
        QVERIFY(lines.contains(QRegularExpression(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] ⚠️ Script .js no encontrado, compilando TypeScript...$"_qs)));
        QVERIFY(lines.contains(QRegularExpression(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] compra$"_qs)));
        QVERIFY(lines.contains(QRegularExpression(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] ✓ Ejecución completada exitosamente$"_qs)));
        QCOMPARE(summaryOf(result, u"boletoAbierto"_qs).value(2), u"completed"_qs);
        const QList<JunitCase> cases = readJunit(junit);
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases.at(0).outcome, u"passed"_qs);
        QVERIFY2(cases.at(0).systemOut.contains(QRegularExpression(u"\\[\\[ATTACHMENT\\|workspace/evidencias/[^/]+/paso\\.png\\]\\]"_qs)),
                 qPrintable(cases.at(0).systemOut));
    }

    void runMoreScriptsThanTheStateHoldsAtOnce()
    {
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('ok');\n");
        QStringList arguments = {u"run"_qs};
        for (int i = 0; i < 12; ++i)
            arguments.append(u"boletoSencillo"_qs);
        arguments += {u"--jobs"_qs, u"3"_qs, u"--app-dir"_qs, fixture.applicationDir()};
        const CliResult result = runCli(arguments);
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        const QStringList summary = result.outLines().filter(QRegularExpression(u"^[0-9a-f]{8}\tboletoSencillo\tcompleted\t"_qs));
        QCOMPARE(summary.size(), 12);
        QCOMPARE(QDir(fixture.layout().workspacePath() + u"/evidencias"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 12);
    }

    void runFailures_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("expectedErr");
        QTest::addColumn<QString>("junitOutcome");
        QTest::newRow("unknown script") << u"unknown"_qs << u"Script no encontrado: boletoInexistente"_qs << QString();
        QTest::newRow("damaged --config") << u"config"_qs << u"Error leyendo la configuración"_qs << QString();
        QTest::newRow("workspace not ready") << u"node"_qs
                                             << u"Error ejecutando script: Exception: Workspace no está listo para ejecutar scripts"_qs
                                             << u"error"_qs;
    }

    void runFailures()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, expectedErr);
        QFETCH(QString, junitOutcome);
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('ok');\n");
        QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        QStringList arguments = {u"run"_qs, breakage == u"unknown" ? u"boletoInexistente"_qs : u"boletoSencillo"_qs};
        if (breakage == u"config") {
            writeFile(fixture.applicationDir() + u"/roto.json"_qs, "{\"browser\": {}}");
            arguments += {u"--config"_qs, fixture.applicationDir() + u"/roto.json"_qs};
        } else if (breakage == u"node") {
            fixture.removeFile(u"Node"_qs);
        }
        arguments += {u"--junit"_qs, junit, u"--app-dir"_qs, fixture.applicationDir()};
        const CliResult result = runCli(arguments);
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY2(result.err.contains(expectedErr), qPrintable(describe(result)));
        if (junitOutcome.isEmpty()) {
            QVERIFY(!QFileInfo::exists(junit));
            return;
        }
        const QList<JunitCase> cases = readJunit(junit);
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases.at(0).outcome, junitOutcome);
        QCOMPARE(cases.at(0).message, u"Exception: Workspace no está listo para ejecutar scripts"_qs);
        QCOMPARE(summaryOf(result, u"boletoSencillo"_qs).value(2), u"failed"_qs);
    }

    // How each script ended gives the command's exit code, the summary's status and the report's
    // verdict.
    void runOutcomeGivesExitCodeAndVerdict_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("message");
        QTest::newRow("exit 0") << QByteArray("process.exit(0);") << 0 << u"completed"_qs << u"passed"_qs << QString();
        QTest::newRow("exit 1") << QByteArray("process.exitCode = 1;") << 1 << u"failed (código: 1)"_qs
                                << u"failure"_qs << u"Ejecución terminó con errores (código: 1)"_qs;
        QTest::newRow("exit 3") << QByteArray("process.exit(3);") << 1 << u"failed (código: 3)"_qs << u"failure"_qs
                                << u"Ejecución terminó con errores (código: 3)"_qs;
        QTest::newRow("killed by a signal") << QByteArray("process.kill(process.pid, 'SIGKILL');") << 1
                                            << u"failed (código: -9)"_qs << u"failure"_qs
                                            << u"Ejecución terminó con errores (código: -9)"_qs;
        QTest::newRow("cannot start") << QByteArray() << 1 << u"failed"_qs << u"error"_qs
                                      << u"Exception: Workspace no está listo para ejecutar scripts"_qs;
    }

    void runOutcomeGivesExitCodeAndVerdict()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, exitCode);
        QFETCH(QString, status);
        QFETCH(QString, verdict);
        QFETCH(QString, message);
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('hola');\n" + script + "\n");
        if (script.isEmpty())
            fixture.removeFile(u"Node"_qs);
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        const CliResult result =
            runCli({u"run"_qs, u"boletoSencillo"_qs, u"--junit"_qs, junit, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));
        QCOMPARE(summaryOf(result, u"boletoSencillo"_qs).value(2), status);
        const QList<JunitCase> cases = readJunit(junit);
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases.at(0).outcome, verdict);
        QCOMPARE(cases.at(0).message, message);
    }

    void runRefusesAReportItCannotWriteBeforeAnyScriptStarts_data()
    {
        QTest::addColumn<QString>("report"); // relative to the application folder
        QTest::addColumn<QString>("reason"); // empty: the report is written
        QTest::newRow("a file where its folder should be") << u"no/existe/junit.xml"_qs << u"no se pudo crear la carpeta"_qs;
        QTest::newRow("a folder where the file should be") << u"reportes"_qs << u"es una carpeta"_qs;
        QTest::newRow("a missing folder is made") << u"nuevos/reportes/junit.xml"_qs << QString();
    }

    void runRefusesAReportItCannotWriteBeforeAnyScriptStarts()
    {
        QFETCH(QString, report);
        QFETCH(QString, reason);
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "require('fs').writeFileSync(process.env.EVIDENCE_PATH + '/paso.png', 'png');\n");
        writeFile(fixture.applicationDir() + u"/no"_qs, "un archivo");
        QDir().mkpath(fixture.applicationDir() + u"/reportes"_qs);
        const QString junit = fixture.applicationDir() + u'/' + report;
        const CliResult result = runCli({u"run"_qs, u"boletoSencillo"_qs, u"--junit"_qs, junit, u"--app-dir"_qs, fixture.applicationDir()});
        const QString evidence = fixture.layout().workspacePath() + u"/evidencias"_qs;
        if (reason.isEmpty()) {
            QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
            QCOMPARE(readJunit(junit).size(), 1);
            return;
        }
        QVERIFY2(result.exitCode == 2, qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"No se puede escribir el informe JUnit "_qs + junit + u": "_qs + reason), qPrintable(describe(result)));
        // Nothing ran whose results would have been lost.
        QVERIFY(!QFileInfo::exists(evidence));
        QVERIFY(result.out.isEmpty());
    }

    void runShardRunsItsSliceOfEveryScript_data()
    {
        QTest::addColumn<QString>("shard");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::newRow("first of two, all scripts") << u"1/2"_qs << none << QStringList{u"boletoAbierto"_qs, u"boletoSencillo"_qs};
        QTest::newRow("second of two, all scripts") << u"2/2"_qs << none << QStringList{u"boletoRedondo"_qs};
        QTest::newRow("second of two, named scripts") << u"2/2"_qs << QStringList{u"boletoSencillo.ts"_qs, u"boletoAbierto"_qs}
                                                      << QStringList{u"boletoSencillo"_qs};
        QTest::newRow("a slice with nothing in it") << u"4/4"_qs << none << QStringList();
    }

    void runShardRunsItsSliceOfEveryScript()
    {
        QFETCH(QString, shard);
        QFETCH(QStringList, named);
        QFETCH(QStringList, expected);
        WorkspaceFixture fixture;
        for (const QString &script : {u"boletoSencillo"_qs, u"boletoRedondo"_qs, u"boletoAbierto"_qs})
            fixture.writeCompiledScript(script, "console.log('ok');\n");
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        const CliResult result = runCli(QStringList{u"run"_qs} + named
                                        + QStringList{u"--shard"_qs, shard, u"--junit"_qs, junit, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"Fragmento %1: %2 script(s)"_qs.arg(shard).arg(expected.size())), qPrintable(describe(result)));
        QStringList ran;
        for (const JunitCase &testCase : readJunit(junit))
            ran.append(testCase.className);
        QCOMPARE(ran, expected);
        for (const QString &script : expected)
            QCOMPARE(summaryOf(result, script).value(2), u"completed"_qs);
    }

    // `profiles import` keeps configuration files as profiles under names made safe for every file
    // system, `list` names each file and why a damaged one is no profile, `show` hides the secrets,
    // and `run --profile` names what it cannot find.
    void profilesAreImportedListedAndShown()
    {
        WorkspaceFixture fixture;
        const QStringList appDir{u"--app-dir"_qs, fixture.applicationDir()};
        CliResult result = runCli(QStringList{u"profiles"_qs, u"list"_qs} + appDir);
        QVERIFY2(result.exitCode == 0 && result.out.isEmpty(), qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"No hay perfiles en "_qs + fixture.applicationDir() + u"/perfiles"_qs), qPrintable(describe(result)));

        ConfigModel config = ConfigModel::defaultConfig();
        config.payment.cardNumber = u"4111111111111111"_qs;
        config.payment.cvv = u"8642"_qs;
        const QString source = fixture.applicationDir() + u"/visa.json"_qs;
        writeFile(source, config.toFileText());
        const QStringList import{u"profiles"_qs, u"import"_qs, source, u"--name"_qs, u"Visa: 4111/1111?"_qs};
        result = runCli(import + appDir);
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.out, u"✓ Perfil guardado: Visa: 4111/1111? (Visa_ 4111_1111_.json)\n"_qs);
        const QString profileFile = fixture.applicationDir() + u"/perfiles/Visa_ 4111_1111_.json"_qs;
        QVERIFY(QFileInfo::exists(profileFile));
        QCOMPARE(ConfigModel::fromFileText(readFile(profileFile)), config);

        // A name whose file exists is replaced only when asked; a damaged source changes nothing.
        result = runCli(import + appDir);
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Ya existe un perfil guardado como Visa_ 4111_1111_.json"_qs),
                 qPrintable(describe(result)));
        result = runCli(import + QStringList{u"--replace"_qs} + appDir);
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        writeFile(fixture.applicationDir() + u"/roto-origen.json"_qs, "{\"browser\": {}, \"search\": {}}");
        result = runCli(QStringList{u"profiles"_qs, u"import"_qs, fixture.applicationDir() + u"/roto-origen.json"_qs,
                                    u"--name"_qs, u"roto"_qs} + appDir);
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Falta la clave \"chromePath\""_qs), qPrintable(describe(result)));
        QVERIFY(!QFileInfo::exists(fixture.applicationDir() + u"/perfiles/roto.json"_qs));

        writeFile(fixture.applicationDir() + u"/perfiles/roto.json"_qs, "{\"chromePath\": ");
        result = runCli(QStringList{u"profiles"_qs, u"list"_qs} + appDir);
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        const QStringList lines = result.outLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), u"Visa: 4111/1111?\tVisa_ 4111_1111_.json\tválido"_qs);
        QVERIFY2(lines.at(1).startsWith(u"roto\troto.json\tno válido: JSON inválido"_qs), qPrintable(lines.at(1)));

        result = runCli(QStringList{u"profiles"_qs, u"show"_qs, u"visa: 4111/1111?"_qs} + appDir);
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY(result.out.contains(u"\"cardNumber\": \"************1111\""_qs));
        QVERIFY(result.out.contains(u"\"profileName\": \"Visa: 4111/1111?\""_qs));
        QVERIFY(!result.out.contains(u"4111111111111111"_qs) && !result.out.contains(u"8642"_qs));
        result = runCli(QStringList{u"profiles"_qs, u"show"_qs, u"roto"_qs} + appDir);
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"El perfil \"roto\" no es válido (roto.json): JSON inválido"_qs),
                 qPrintable(describe(result)));

        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('ok');\n");
        result = runCli(QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--profile"_qs, u"roto"_qs, u"--profile"_qs, u"nada"_qs} + appDir);
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"Perfil no válido: roto (roto.json): JSON inválido"_qs), qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"Perfil no encontrado: nada"_qs), qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"Perfiles disponibles: Visa: 4111/1111?"_qs), qPrintable(describe(result)));
        QVERIFY(!QFileInfo::exists(fixture.layout().evidenceRootPath())); // nothing ran
    }

    // Every script runs with every profile, each pair an execution of its own with its own
    // evidence folder, record and JUnit case "script [perfil]"; the profile with a refused card
    // fails with the refusal in its console.
    void runsEveryScriptWithEveryProfile()
    {
        WorkspaceFixture fixture;
        const QByteArray buyer = "const fs = require('fs'), path = require('path');\n"
                                 "const config = JSON.parse(fs.readFileSync(process.env.CONFIG_PATH, 'utf8'));\n"
                                 "console.log('pasajero=' + config.passenger.name);\n"
                                 "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'pago.png'), 'png');\n"
                                 "if (config.payment.cardNumber === '4000000000000002') {\n"
                                 "  console.error('Pago rechazado: la tarjeta fue declinada por el banco emisor.');\n"
                                 "  process.exitCode = 1;\n"
                                 "}\n";
        fixture.writeCompiledScript(u"boletoSencillo"_qs, buyer);
        fixture.writeCompiledScript(u"boletoRedondo"_qs, buyer);
        const QStringList appDir{u"--app-dir"_qs, fixture.applicationDir()};
        ConfigModel accepted = ConfigModel::defaultConfig();
        ConfigModel refused = accepted;
        refused.payment.cardNumber = u"4000000000000002"_qs;
        ConfigModel otherPassenger = accepted;
        otherPassenger.passenger.name = u"Luis"_qs;
        const QList<std::pair<QString, ConfigModel>> profiles{
            {u"aceptada"_qs, accepted}, {u"rechazada"_qs, refused}, {u"otro pasajero"_qs, otherPassenger}};
        for (const auto &[name, config] : profiles) {
            const QString file = fixture.applicationDir() + u"/origen.json"_qs;
            writeFile(file, config.toFileText());
            const CliResult imported = runCli(QStringList{u"profiles"_qs, u"import"_qs, file, u"--name"_qs, name} + appDir);
            QVERIFY2(imported.exitCode == 0, qPrintable(describe(imported)));
        }

        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        const CliResult result = runCli(QStringList{u"run"_qs, u"boletoSencillo"_qs, u"boletoRedondo"_qs, u"--profile"_qs,
                                                    u"aceptada"_qs, u"--profile"_qs, u"rechazada"_qs, u"--profile"_qs,
                                                    u"otro pasajero"_qs, u"--jobs"_qs, u"2"_qs, u"--junit"_qs, junit}
                                        + appDir);
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));

        QMap<QString, QString> outcomes;
        for (const JunitCase &testCase : readJunit(junit)) {
            QVERIFY(testCase.name.startsWith(testCase.className + u" ["_qs));
            outcomes.insert(testCase.name, testCase.outcome);
            if (testCase.name.endsWith(u"[rechazada]"_qs))
                QVERIFY2(testCase.systemOut.contains(u"ERROR: Pago rechazado: la tarjeta fue declinada"_qs), qPrintable(testCase.systemOut));
            else
                QVERIFY2(testCase.systemOut.contains(u"Perfil: "_qs), qPrintable(testCase.systemOut));
        }
        const QMap<QString, QString> expected{{u"boletoRedondo [aceptada]"_qs, u"passed"_qs},
                                              {u"boletoRedondo [otro pasajero]"_qs, u"passed"_qs},
                                              {u"boletoRedondo [rechazada]"_qs, u"failure"_qs},
                                              {u"boletoSencillo [aceptada]"_qs, u"passed"_qs},
                                              {u"boletoSencillo [otro pasajero]"_qs, u"passed"_qs},
                                              {u"boletoSencillo [rechazada]"_qs, u"failure"_qs}};
        QCOMPARE(outcomes, expected);
        QCOMPARE(summaryOf(result, u"boletoSencillo [rechazada]"_qs).value(2), u"failed (código: 1)"_qs);
        QCOMPARE(summaryOf(result, u"boletoRedondo [otro pasajero]"_qs).value(2), u"completed"_qs);
        QVERIFY(result.out.contains(u"] pasajero=Luis"_qs));

        // Six evidence folders, each with the record of its pair; the refused card stays masked.
        const QString root = fixture.layout().evidenceRootPath();
        const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 6);
        QStringList pairs;
        for (const QString &folder : folders) {
            const QByteArray text = readFile(root + u'/' + folder + u"/run.json"_qs);
            QVERIFY(!text.contains("4000000000000002"));
            const QJsonObject record = QJsonDocument::fromJson(text).object();
            QVERIFY(QFileInfo::exists(root + u'/' + folder + u"/pago.png"_qs));
            pairs.append(record.value(u"scriptName"_qs).toString() + u'/' + record.value(u"profileName"_qs).toString());
        }
        pairs.sort();
        QCOMPARE(pairs, (QStringList{u"boletoRedondo/aceptada"_qs, u"boletoRedondo/otro pasajero"_qs, u"boletoRedondo/rechazada"_qs,
                                     u"boletoSencillo/aceptada"_qs, u"boletoSencillo/otro pasajero"_qs, u"boletoSencillo/rechazada"_qs}));

        // The history names each run's profile, in its JSON form and as the last column of its text.
        CliResult history = runCli(QStringList{u"history"_qs, u"--json"_qs} + appDir);
        QVERIFY2(history.exitCode == 0, qPrintable(describe(history)));
        const QJsonArray entries = QJsonDocument::fromJson(history.out.toUtf8()).array();
        QCOMPARE(entries.size(), 6);
        QStringList historyProfiles;
        for (const QJsonValue &entry : entries)
            historyProfiles.append(entry.toObject().value(u"profileName"_qs).toString());
        historyProfiles.sort();
        QCOMPARE(historyProfiles, (QStringList{u"aceptada"_qs, u"aceptada"_qs, u"otro pasajero"_qs, u"otro pasajero"_qs,
                                               u"rechazada"_qs, u"rechazada"_qs}));
        history = runCli(QStringList{u"history"_qs} + appDir);
        for (const QString &line : history.outLines())
            QVERIFY2(line.split(u'\t').size() == 8 && !line.endsWith(u"\t-"_qs), qPrintable(line));
    }

    // The shards deal out the script and profile pairs: each pair runs in exactly one shard.
    void runShardDealsScriptAndProfilePairs()
    {
        WorkspaceFixture fixture;
        const QStringList appDir{u"--app-dir"_qs, fixture.applicationDir()};
        for (const QString &script : {u"boletoSencillo"_qs, u"boletoRedondo"_qs})
            fixture.writeCompiledScript(script, "console.log('ok');\n");
        QStringList profileOptions;
        for (const QString &name : {u"tarjeta-aceptada"_qs, u"tarjeta-rechazada"_qs, u"segundo-pasajero"_qs}) {
            const QString file = fixture.applicationDir() + u"/origen.json"_qs;
            writeFile(file, ConfigModel::defaultConfig().toFileText());
            QCOMPARE(runCli(QStringList{u"profiles"_qs, u"import"_qs, file, u"--name"_qs, name} + appDir).exitCode, 0);
            profileOptions += {u"--profile"_qs, name};
        }
        QStringList ran;
        for (const QString &shard : {u"1/2"_qs, u"2/2"_qs}) {
            const QString junit = fixture.applicationDir() + u"/junit-"_qs + shard.left(1) + u".xml"_qs;
            const CliResult result = runCli(QStringList{u"run"_qs, u"boletoSencillo"_qs, u"boletoRedondo"_qs, u"--shard"_qs, shard,
                                                        u"--junit"_qs, junit} + profileOptions + appDir);
            QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
            QVERIFY2(result.err.contains(u"Fragmento %1: 3 combinación(es) de script y perfil"_qs.arg(shard)), qPrintable(describe(result)));
            QStringList slice;
            for (const JunitCase &testCase : readJunit(junit))
                slice.append(testCase.name);
            QCOMPARE(slice.size(), 3);
            ran += slice;
        }
        QCOMPARE(ran, (QStringList{u"boletoRedondo [segundo-pasajero]"_qs, u"boletoRedondo [tarjeta-rechazada]"_qs,
                                   u"boletoSencillo [tarjeta-aceptada]"_qs, u"boletoRedondo [tarjeta-aceptada]"_qs,
                                   u"boletoSencillo [segundo-pasajero]"_qs, u"boletoSencillo [tarjeta-rechazada]"_qs}));
    }

    // A retry runs the same pair again: the refused card's run is repeated with its profile and
    // each attempt is recorded under it; the accepted card's passes once.
    void runRetriesAPairWithItsProfile()
    {
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs,
                                    "const fs = require('fs'), path = require('path');\n"
                                    "const config = JSON.parse(fs.readFileSync(process.env.CONFIG_PATH, 'utf8'));\n"
                                    "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'pago.png'), 'png');\n"
                                    "if (config.payment.cardNumber === '4000000000000002') {\n"
                                    "  console.error('Pago rechazado'); process.exitCode = 1;\n"
                                    "}\n");
        const QStringList appDir{u"--app-dir"_qs, fixture.applicationDir()};
        ConfigModel refused = ConfigModel::defaultConfig();
        refused.payment.cardNumber = u"4000000000000002"_qs;
        for (const auto &[name, config] : QList<std::pair<QString, ConfigModel>>{{u"aceptada"_qs, ConfigModel::defaultConfig()},
                                                                                 {u"rechazada"_qs, refused}}) {
            const QString file = fixture.applicationDir() + u"/origen.json"_qs;
            writeFile(file, config.toFileText());
            QCOMPARE(runCli(QStringList{u"profiles"_qs, u"import"_qs, file, u"--name"_qs, name} + appDir).exitCode, 0);
        }

        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        const CliResult result = runCli(QStringList{u"run"_qs, u"boletoSencillo"_qs, u"--profile"_qs, u"aceptada"_qs, u"--profile"_qs,
                                                    u"rechazada"_qs, u"--retries"_qs, u"1"_qs, u"--junit"_qs, junit}
                                        + appDir);
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"boletoSencillo [rechazada] falló en el intento 1 de 2"_qs), qPrintable(describe(result)));
        QCOMPARE(summaryOf(result, u"boletoSencillo [rechazada]"_qs).value(2),
                 u"failed (código: 1) (falló también en el intento 2)"_qs);
        QCOMPARE(summaryOf(result, u"boletoSencillo [aceptada]"_qs).value(2), u"completed"_qs);
        QMap<QString, QString> outcomes;
        for (const JunitCase &testCase : readJunit(junit))
            outcomes.insert(testCase.name, testCase.outcome);
        QCOMPARE(outcomes, (QMap<QString, QString>{{u"boletoSencillo [aceptada]"_qs, u"passed"_qs},
                                                   {u"boletoSencillo [rechazada]"_qs, u"failure"_qs}}));

        const QString root = fixture.layout().evidenceRootPath();
        QStringList recorded;
        for (const QString &folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            recorded.append(QJsonDocument::fromJson(readFile(root + u'/' + folder + u"/run.json"_qs))
                                .object()
                                .value(u"profileName"_qs)
                                .toString());
        recorded.sort();
        QCOMPARE(recorded, (QStringList{u"aceptada"_qs, u"rechazada"_qs, u"rechazada"_qs}));
    }

    void runRetriesAFailedScript_data()
    {
        QTest::addColumn<int>("failuresBeforePassing");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("counts");
        QTest::newRow("passes on the second attempt: flaky") << 1 << 2 << 0 << u"completed (inestable: pasó en el intento 2)"_qs
                                                             << u"0 correctos, 1 inestables"_qs;
        QTest::newRow("fails every attempt") << 9 << 1 << 1 << u"failed (código: 1) (falló también en el intento 2)"_qs
                                             << u"0 correctos, 0 inestables (correctos tras reintentar), 1 fallidos"_qs;
        QTest::newRow("no retries asked") << 1 << 0 << 1 << u"failed (código: 1)"_qs
                                          << u"0 correctos, 0 inestables (correctos tras reintentar), 1 fallidos"_qs;
        QTest::newRow("passes at once") << 0 << 2 << 0 << u"completed"_qs << u"1 correctos, 0 inestables"_qs;
    }

    void runRetriesAFailedScript()
    {
        QFETCH(int, failuresBeforePassing);
        QFETCH(int, retries);
        QFETCH(int, exitCode);
        QFETCH(QString, status);
        QFETCH(QString, counts);
        WorkspaceFixture fixture;
        // Counts its attempts in a file of the test's temporary folder (the application folder, two
        // levels above the script); each attempt leaves a screenshot, and the first ones fail.
        const QString counter = fixture.applicationDir() + u"/intentos"_qs;
        fixture.writeCompiledScript(u"boletoSencillo"_qs,
                                    "const fs = require('fs'), path = require('path');\n"
                                    "const counter = path.join(__dirname, '..', '..', 'intentos');\n"
                                    "const attempt = (fs.existsSync(counter) ? Number(fs.readFileSync(counter, 'utf8')) : 0) + 1;\n"
                                    "fs.writeFileSync(counter, String(attempt));\n"
                                    "fs.writeFileSync(path.join(process.env.EVIDENCE_PATH, 'intento' + attempt + '.png'), 'png');\n"
                                    "if (attempt <= " + QByteArray::number(failuresBeforePassing) + ") {\n"
                                    "  console.error('asiento ocupado en el intento ' + attempt); process.exitCode = 1;\n"
                                    "} else { console.log('compra confirmada'); }\n");
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        const CliResult result = runCli({u"run"_qs, u"boletoSencillo"_qs, u"--retries"_qs, QString::number(retries), u"--junit"_qs,
                                         junit, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));
        const int attempts = std::min(failuresBeforePassing, retries) + 1;
        QCOMPARE(readFile(counter), QByteArray::number(attempts));
        QCOMPARE(summaryOf(result, u"boletoSencillo"_qs).value(2), status);
        QVERIFY2(result.out.contains(counts), qPrintable(describe(result)));

        // Every attempt is an execution of its own with its own evidence folder.
        const QString evidenceRoot = fixture.layout().workspacePath() + u"/evidencias"_qs;
        const QStringList folders = QDir(evidenceRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), attempts);

        // The report: one test case whose outcome is the last attempt's; the failed attempts
        // before it, each with its message and evidence folder.
        struct FailedAttempt {
            QString element, message, type, systemOut;
        };
        QList<FailedAttempt> failed;
        QString outcome = u"passed"_qs, flakes;
        int testCases = 0;
        QXmlStreamReader xml(readFile(junit));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            if (name == u"testsuite") {
                flakes = xml.attributes().value(u"flakes"_qs).toString();
            } else if (name == u"testcase") {
                ++testCases;
            } else if (name == u"failure" || name == u"error") {
                outcome = name;
            } else if (name.startsWith(u"flaky"_qs) || name.startsWith(u"rerun"_qs)) {
                FailedAttempt attempt{name, xml.attributes().value(u"message"_qs).toString(),
                                      xml.attributes().value(u"type"_qs).toString(), {}};
                xml.readNextStartElement();
                QCOMPARE(xml.name().toString(), u"system-out"_qs);
                attempt.systemOut = xml.readElementText();
                failed.append(attempt);
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(testCases, 1);
        QCOMPARE(outcome, exitCode == 0 ? u"passed"_qs : u"failure"_qs);
        QCOMPARE(failed.size(), attempts - 1);
        QCOMPARE(flakes, exitCode == 0 && attempts > 1 ? u"1"_qs : u"0"_qs);
        for (int i = 0; i < failed.size(); ++i) {
            const FailedAttempt &attempt = failed.at(i);
            QCOMPARE(attempt.element, exitCode == 0 ? u"flakyFailure"_qs : u"rerunFailure"_qs);
            QCOMPARE(attempt.message, u"Ejecución terminó con errores (código: 1)"_qs);
            QCOMPARE(attempt.type, u"failure"_qs);
            const QStringList lines = attempt.systemOut.split(u'\n');
            QVERIFY2(lines.first().startsWith(u"Evidencias: "_qs + evidenceRoot + u'/'), qPrintable(attempt.systemOut));
            const QString folder = lines.first().mid(QStringLiteral("Evidencias: ").size());
            QVERIFY2(QFileInfo::exists(folder + u"/intento%1.png"_qs.arg(i + 1)), qPrintable(folder));
            QVERIFY(attempt.systemOut.contains(u"ERROR: asiento ocupado en el intento %1"_qs.arg(i + 1)));
        }
    }

    // A failed run's cause, from the default rules the run wrote into the application folder,
    // goes into its record, the JUnit failure's type and history --json.
    void failureCauseOfARun()
    {
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.error('Pago rechazado: la tarjeta fue declinada');\nprocess.exitCode = 1;\n");
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        const CliResult result =
            runCli({u"run"_qs, u"boletoSencillo"_qs, u"--junit"_qs, junit, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY(QFileInfo(fixture.applicationDir() + u"/causas_fallo.json"_qs).isFile());
        const QList<JunitCase> cases = readJunit(junit);
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases.at(0).outcome, u"failure"_qs);
        QCOMPARE(cases.at(0).type, u"Pago rechazado"_qs);

        const CliResult history = runCli({u"history"_qs, u"--json"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(history.exitCode == 0, qPrintable(describe(history)));
        const QJsonArray folders = QJsonDocument::fromJson(history.out.toUtf8()).array();
        QCOMPARE(folders.size(), 1);
        QCOMPARE(folders.at(0)[u"failureCause"_qs].toString(), u"Pago rechazado"_qs);
        const QString folder = folders.at(0)[u"path"_qs].toString();
        const QJsonObject record = QJsonDocument::fromJson(readFile(folder + u"/run.json"_qs)).object();
        QCOMPARE(record[u"failureCause"_qs].toString(), u"Pago rechazado"_qs);
        const CliResult report = runCli({u"report"_qs, folder, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        const QString html = QString::fromUtf8(readFile(folder + u"/informe.html"_qs));
        QVERIFY(html.contains(u"Causa del fallo"_qs) && html.contains(u"Pago rechazado"_qs));

        // A damaged rules file: a warning on standard error and the defaults.
        writeFile(fixture.applicationDir() + u"/causas_fallo.json"_qs, "{\"rules\": 3}");
        const CliResult warned = runCli({u"history"_qs, u"--json"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(warned.exitCode == 0, qPrintable(describe(warned)));
        QVERIFY2(warned.err.contains(u"no son válidas"_qs) && warned.err.contains(u"se usan las predeterminadas"_qs),
                 qPrintable(describe(warned)));
        QCOMPARE(readFile(fixture.applicationDir() + u"/causas_fallo.json"_qs), QByteArray("{\"rules\": 3}"));
    }

    // A quarantined script runs and is recorded; its failure does not fail the command while the
    // quarantine lasts, and does once it has ended.
    void quarantineThroughTheCommandLine_data()
    {
        QTest::addColumn<int>("untilFromToday");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("in force") << 3 << 0 << u"skipped"_qs;
        QTest::newRow("its last day") << 0 << 0 << u"skipped"_qs;
        QTest::newRow("ended yesterday") << -1 << 1 << u"failure"_qs;
    }

    void quarantineThroughTheCommandLine()
    {
        QFETCH(int, untilFromToday);
        QFETCH(int, exitCode);
        QFETCH(QString, verdict);
        WorkspaceFixture fixture;
        const QString app = fixture.applicationDir();
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('asiento 12 ocupado');\nprocess.exitCode = 1;\n");
        fixture.writeCompiledScript(u"boletoRedondo"_qs, "console.log('compra confirmada');\n");
        const QString until = QDate::currentDate().addDays(untilFromToday).toString(Qt::ISODate);
        const QString reason = u"el banco de pruebas rechaza tarjetas"_qs;
        if (untilFromToday >= 0) {
            const CliResult added = runCli({u"quarantine"_qs, u"add"_qs, u"boletoSencillo"_qs, u"--until"_qs, until, u"--reason"_qs,
                                            reason, u"--app-dir"_qs, app});
            QVERIFY2(added.exitCode == 0, qPrintable(describe(added)));
        } else { // the command refuses a past date: the file is as a quarantine that has run out leaves it
            const CliResult refused = runCli({u"quarantine"_qs, u"add"_qs, u"boletoSencillo"_qs, u"--until"_qs, until, u"--reason"_qs,
                                              reason, u"--app-dir"_qs, app});
            QVERIFY2(refused.exitCode == 2 && refused.err.contains(u"--until ya pasó"_qs), qPrintable(describe(refused)));
            writeFile(app + u"/cuarentena.json"_qs, QStringLiteral(R"({"scripts": [{"script": "boletoSencillo", "until": "%1", "reason": "%2"}]})")
                                                         .arg(until, reason).toUtf8());
        }
        const CliResult listed = runCli({u"quarantine"_qs, u"list"_qs, u"--app-dir"_qs, app});
        QVERIFY2(listed.exitCode == 0, qPrintable(describe(listed)));
        QCOMPARE(listed.outLines(), (QStringList{QStringList{u"boletoSencillo"_qs, until, untilFromToday >= 0 ? u"activa"_qs : u"vencida"_qs, reason}
                                                     .join(u'\t')}));

        const QString junit = app + u"/junit.xml"_qs;
        const CliResult result =
            runCli({u"run"_qs, u"boletoSencillo"_qs, u"boletoRedondo"_qs, u"--junit"_qs, junit, u"--app-dir"_qs, app});
        QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));
        const QList<JunitCase> cases = readJunit(junit);
        QCOMPARE(cases.size(), 2);
        const JunitCase &quarantined = cases.at(0).className == u"boletoSencillo" ? cases.at(0) : cases.at(1);
        QCOMPARE(quarantined.outcome, verdict);
        QVERIFY2(quarantined.systemOut.contains(u"asiento 12 ocupado"_qs), qPrintable(quarantined.systemOut));
        // It ran and was recorded as the failure it was.
        QVERIFY2(summaryOf(result, u"boletoSencillo"_qs).value(2).startsWith(u"failed (código: 1)"_qs), qPrintable(describe(result)));
        if (exitCode == 0) {
            QCOMPARE(quarantined.message, u"en cuarentena hasta %1: %2"_qs.arg(until, reason));
            QVERIFY2(result.out.contains(u"1 fallidos en cuarentena: no cuentan para el código de salida"_qs), qPrintable(describe(result)));
        } else {
            QCOMPARE(quarantined.message, u"Ejecución terminó con errores (código: 1)"_qs);
            QVERIFY2(result.out.contains(u"⚠️ La cuarentena de boletoSencillo terminó el %1 (%2): su resultado cuenta"_qs.arg(until, reason)),
                     qPrintable(describe(result)));
        }

        const CliResult removed = runCli({u"quarantine"_qs, u"remove"_qs, u"boletoSencillo"_qs, u"--app-dir"_qs, app});
        QVERIFY2(removed.exitCode == 0, qPrintable(describe(removed)));
        const CliResult again = runCli({u"quarantine"_qs, u"remove"_qs, u"boletoSencillo"_qs, u"--app-dir"_qs, app});
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains(u"boletoSencillo no está en cuarentena"_qs));
    }

    // trends on a seeded history: the per-script numbers as the history screen shows them.
    void trendsOfASeededHistory()
    {
        WorkspaceFixture fixture;
        SeededHistory::write(fixture.layout().workspacePath() + u"/evidencias"_qs, QDate::currentDate());
        const CliResult json = runCli({u"trends"_qs, u"--json"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(json.exitCode == 0, qPrintable(describe(json)));
        const QJsonObject trends = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(trends[u"days"_qs].toInt(), 30);
        const QJsonArray scripts = trends[u"scripts"_qs].toArray();
        QCOMPARE(scripts.size(), 3);
        QStringList rows;
        for (const QJsonValue &script : scripts) {
            rows.append(u"%1 %2 %3 %4 %5"_qs.arg(script[u"script"_qs].toString())
                            .arg(script[u"runs"_qs].toInt())
                            .arg(script[u"passRate"_qs].toInt())
                            .arg(script[u"flaky"_qs].toInt())
                            .arg(script[u"causes"_qs].toArray().at(0)[u"cause"_qs].toString()));
        }
        QCOMPARE(rows, (QStringList{u"boletoAbierto 10 90 1 Error del script"_qs, u"boletoRedondo 18 82 2 Tiempo de espera agotado"_qs,
                                    u"boletoSencillo 20 85 1 Pago rechazado"_qs}));
        const CliResult week = runCli({u"trends"_qs, u"--days"_qs, u"7"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(week.exitCode == 0, qPrintable(describe(week)));
        QCOMPARE(week.outLines().size(), 3); // the header and two scripts
        QVERIFY2(week.outLines().at(2).startsWith(u"boletoSencillo\t7\t5\t2\t0\t0\t71%"_qs), qPrintable(describe(week)));
        const CliResult wrong = runCli({u"trends"_qs, u"--days"_qs, u"0"_qs, u"--app-dir"_qs, fixture.applicationDir()});
        QCOMPARE(wrong.exitCode, 2);
    }

    // compare on the JUnit reports of two pipelines run one after the other: what broke, what was
    // mended, what still fails, and the script that became much slower.
    void compareTwoPipelinesReports()
    {
        WorkspaceFixture fixture;
        const QString app = fixture.applicationDir();
        // The fixture's catalogue holds three scripts.
        const auto pipeline = [&](const QString &junit, const QMap<QString, QByteArray> &scripts) {
            for (auto script = scripts.cbegin(); script != scripts.cend(); ++script)
                fixture.writeCompiledScript(script.key(), script.value());
            const CliResult result =
                runCli(QStringList{u"run"_qs} + scripts.keys() + QStringList{u"--jobs"_qs, u"4"_qs, u"--junit"_qs, junit, u"--app-dir"_qs, app});
            return result.exitCode == 1 && QFileInfo::exists(junit) && readJunit(junit).size() == 3;
        };
        const QByteArray passes = "console.log('compra confirmada');\n";
        const QString first = app + u"/primera.xml"_qs;
        const QString second = app + u"/segunda.xml"_qs;
        QVERIFY(pipeline(first, {{u"boletoSencillo"_qs, passes},
                         {u"boletoRedondo"_qs, "console.log('net::ERR_CONNECTION_REFUSED');\nprocess.exitCode = 1;\n"},
                         {u"boletoAbierto"_qs, passes}}));
        // Much slower: more than the 20 % a change needs even when the first run's Node.js took
        // seconds to start on a busy machine.
        QVERIFY(pipeline(second, {{u"boletoSencillo"_qs, "setTimeout(() => console.log('compra confirmada'), 5000);\n"},
                          {u"boletoRedondo"_qs, passes},
                          {u"boletoAbierto"_qs, "console.log('page.click: Timeout 30000ms exceeded.');\nprocess.exitCode = 1;\n"}}));

        const CliResult result = runCli({u"compare"_qs, first, second, u"--junit"_qs, u"--json"_qs, u"--app-dir"_qs, app});
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        const QJsonObject comparison = QJsonDocument::fromJson(result.out.toUtf8()).object();
        const auto keysOf = [&](const char *list) {
            QStringList keys;
            for (const QJsonValue &entry : comparison[QLatin1String(list)].toArray())
                keys.append(entry[u"key"_qs].toString() + u": "_qs + entry[u"failureCause"_qs].toString());
            return keys;
        };
        QCOMPARE(keysOf("newFailures"), QStringList{u"boletoAbierto: Tiempo de espera agotado"_qs});
        QCOMPARE(keysOf("fixed"), QStringList{u"boletoRedondo: Sitio no disponible"_qs});
        QCOMPARE(keysOf("stillFailing"), QStringList());
        const QJsonArray changes = comparison[u"durationChanges"_qs].toArray();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0)[u"key"_qs].toString(), u"boletoSencillo"_qs);
        QVERIFY(changes.at(0)[u"changePercent"_qs].toInt() > 20);

        // Without a new failure the command passes.
        const CliResult backwards = runCli({u"compare"_qs, second, second, u"--junit"_qs, u"--app-dir"_qs, app});
        QVERIFY2(backwards.exitCode == 0, qPrintable(describe(backwards)));
        QVERIFY2(backwards.out.contains(u"Nuevos fallos (0)"_qs) && backwards.out.contains(u"Siguen fallando (1)"_qs),
                 qPrintable(describe(backwards)));
    }

    // compare on two days of the history.
    void compareTwoHistoryDays_data()
    {
        QTest::addColumn<int>("beforeDaysAgo");
        QTest::addColumn<int>("afterDaysAgo");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a refused card today") << 1 << 0 << 1 << QStringList{u"Nuevos fallos (1)"_qs, u"   • boletoSencillo: Pago rechazado"_qs};
        QTest::newRow("mended the next day") << 15 << 14 << 0 << QStringList{u"Nuevos fallos (0)"_qs, u"Arreglados (1)"_qs,
                                                                            u"   • boletoSencillo"_qs, u"Siguen fallando (0)"_qs};
    }

    void compareTwoHistoryDays()
    {
        QFETCH(int, beforeDaysAgo);
        QFETCH(int, afterDaysAgo);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        WorkspaceFixture fixture;
        const QDate today = QDate::currentDate();
        SeededHistory::write(fixture.layout().workspacePath() + u"/evidencias"_qs, today);
        const QString before = today.addDays(-beforeDaysAgo).toString(Qt::ISODate);
        const QString after = today.addDays(-afterDaysAgo).toString(Qt::ISODate);
        const CliResult result = runCli({u"compare"_qs, before, after, u"--app-dir"_qs, fixture.applicationDir()});
        QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));
        QVERIFY2(result.out.startsWith(u"Comparación: %1 → %2\n"_qs.arg(before, after)), qPrintable(describe(result)));
        for (const QString &line : lines)
            QVERIFY2(result.outLines().contains(line), qPrintable(line + u'\n' + describe(result)));
    }

    // --notify posts the summary to a chat tool's webhook on loopback (its address read from
    // standard input, out of the process list); nothing of the token, the console or the test
    // data is in it, and a webhook that fails is tried once more and only warned about.
    void notifyPostsTheSummaryToAWebhook_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("taken") << 200;
        QTest::newRow("refused") << 500;
    }

    void notifyPostsTheSummaryToAWebhook()
    {
        QFETCH(int, status);
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('referencia SDZ-4821');\n");
        fixture.writeCompiledScript(u"boletoRedondo"_qs, "console.log('SECRETO-DE-CONSOLA tarjeta rechazada');\nprocess.exitCode = 1;\n");
        HttpsTestServer server;
        const QString hookPath = u"/hooks/T0001/B0002/tokenSecreto123"_qs;
        server.setRoute(hookPath, status == 200 ? HttpsTestServer::Response::json("{\"ok\": true}")
                                                : HttpsTestServer::Response::withStatus(status, "roto"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SENDALUZ_EXTRA_CA_FILE"_qs, HttpsTestServer::certificatePath());
        CliProcess child({u"run"_qs, u"boletoSencillo"_qs, u"boletoRedondo"_qs, u"--notify"_qs, u"-"_qs, u"--app-dir"_qs,
                          fixture.applicationDir()},
                         environment);
        const CliResult result = child.finish(server.urlFor(hookPath).toUtf8() + '\n');
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result))); // the failed script, not the webhook
        QVERIFY2(!(result.out + result.err).contains(u"tokenSecreto123"_qs), qPrintable(describe(result)));

        const QList<HttpsTestServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), status == 200 ? 1 : 2);
        const HttpsTestServer::Request &request = requests.constLast();
        QCOMPARE(request.method, u"POST"_qs);
        QVERIFY(request.headers.value("content-type").startsWith("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QVERIFY2(body[u"text"_qs].toString().contains(u"boletoRedondo"_qs), request.body.constData());
        QVERIFY2(body[u"text"_qs].toString().contains(u"Pago rechazado"_qs), request.body.constData());
        for (const QByteArray &secret : {QByteArray("tokenSecreto123"), QByteArray("SECRETO-DE-CONSOLA"), QByteArray("SDZ-4821"),
                                         QByteArray("evidencias"), QByteArray("cvv")})
            QVERIFY2(!request.body.contains(secret), secret.constData());
        if (status == 200) {
            QVERIFY2(result.err.contains(u"Aviso enviado a "_qs + server.baseUrl()), qPrintable(describe(result)));
        } else {
            QVERIFY2(result.err.contains(u"⚠️ No se pudo enviar el aviso a "_qs + server.baseUrl()), qPrintable(describe(result)));
        }
    }

    void notifyRefusesAnAddressThatWouldExposeItsToken()
    {
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('ok');\n");
        const CliResult result = runCli({u"run"_qs, u"boletoSencillo"_qs, u"--notify"_qs, u"http://chat.example.com/hooks/secreto"_qs,
                                         u"--app-dir"_qs, fixture.applicationDir()});
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(u"--notify"_qs), qPrintable(describe(result)));
        QVERIFY(!QFileInfo::exists(fixture.layout().workspacePath() + u"/evidencias"_qs)); // nothing ran
    }

    void interruptCancelsEveryRunningScript_data()
    {
        QTest::addColumn<bool>("wholeGroup");
        QTest::newRow("Ctrl+C to the program") << false;
        QTest::newRow("Ctrl+C in a terminal: the program and its scripts") << true;
    }

    // Ctrl+C ends every running script with everything it started, and cancels its execution.
    void interruptCancelsEveryRunningScript()
    {
        QFETCH(bool, wholeGroup);
        WorkspaceFixture fixture;
        // Each script starts a child that starts a grandchild, then keeps running until stopped.
        const QString pidFile = fixture.applicationDir() + u"/pids.txt"_qs;
        const TestSupport::PidFileKiller cleanup(pidFile);
        fixture.writeCompiledScript(u"boletoSencillo"_qs, TestSupport::processTreeScript(pidFile));
        fixture.writeCompiledScript(u"boletoRedondo"_qs, TestSupport::processTreeScript(pidFile));
        fixture.writeCompiledScript(u"boletoAbierto"_qs, "console.log('no debe ejecutarse');\n");
        const QString junit = fixture.applicationDir() + u"/junit.xml"_qs;
        CliProcess child({u"run"_qs, u"boletoSencillo"_qs, u"boletoRedondo"_qs, u"boletoAbierto"_qs, u"--jobs"_qs, u"2"_qs,
                          u"--junit"_qs, junit, u"--app-dir"_qs, fixture.applicationDir()},
                         QProcessEnvironment::systemEnvironment(), QString(), wholeGroup);
        QTRY_COMPARE_WITH_TIMEOUT(child.outSoFar().count(u"] arbol listo"_qs), 2, 30000);
        const QList<qint64> pids = TestSupport::pidsInFile(pidFile);
        QCOMPARE(pids.size(), 6);
        const pid_t pid = pid_t(child.process().processId());
        ::kill(wholeGroup ? -pid : pid, SIGINT);
        const CliResult result = child.finish();
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY(result.err.contains(u"Interrupción recibida"_qs));
        QCOMPARE(summaryOf(result, u"boletoSencillo"_qs).value(2), u"cancelled"_qs);
        QCOMPARE(summaryOf(result, u"boletoRedondo"_qs).value(2), u"cancelled"_qs);
        QCOMPARE(summaryOf(result, u"boletoAbierto"_qs).value(2), u"no ejecutado"_qs);
        QVERIFY(!result.out.contains(u"no debe ejecutarse"_qs));
        const QList<JunitCase> cases = readJunit(junit);
        QCOMPARE(cases.size(), 3);
        for (const JunitCase &testCase : cases)
            QCOMPARE(testCase.outcome, u"skipped"_qs);
        // No process of either script's tree is left behind.
        for (const qint64 scriptPid : pids)
            QVERIFY2(!TestSupport::isProcessAlive(scriptPid), qPrintable(u"process %1 outlived Ctrl+C"_qs.arg(scriptPid)));
        for (const QByteArray &line : commandLines())
            QVERIFY2(!line.contains(fixture.layout().scriptsDir().toUtf8()), line.constData());
    }

    // A run in one process keeps the repository commands of another from changing its files;
    // once the run has ended they go on to their usual checks.
    // The other direction: while a clone, pull or branch switch of another process replaces the
    // workspace, no script starts (its configuration copy, .js and runtime would vanish mid-run).
    void runWaitsForARepositoryOperation()
    {
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('no debería correr');\n");
        auto operation = std::make_unique<ScriptRunMarker>(fixture.applicationDir(),
                                                           ScriptRunMarker::Activity::repositoryOperation);
        operation->setRunning(true);
        const QStringList command = {u"run"_qs, u"boletoSencillo"_qs, u"--app-dir"_qs, fixture.applicationDir()};
        CliResult result = runCli(command);
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Hay una operación de Git en curso"_qs),
                 qPrintable(describe(result)));
        QVERIFY(!result.out.contains(u"no debería correr"_qs));

        operation.reset(); // the operation is over
        result = runCli(command);
        QVERIFY2(result.exitCode == 0 && result.out.contains(u"no debería correr"_qs), qPrintable(describe(result)));
    }

    void repositoryCommandsWaitForARunningScript()
    {
        WorkspaceFixture fixture;
        fixture.writeCompiledScript(u"boletoSencillo"_qs, "console.log('listo'); setInterval(() => {}, 1000);\n");
        const QStringList appDir = {u"--app-dir"_qs, fixture.applicationDir()};
        CliProcess run(QStringList{u"run"_qs, u"boletoSencillo"_qs} + appDir);
        bool stopped = false;
        const auto stopRun = [&] {
            if (stopped)
                return;
            stopped = true;
            ::kill(pid_t(run.process().processId()), SIGINT);
            run.finish();
        };
        const auto stopAtTheEnd = qScopeGuard(stopRun);
        QTRY_VERIFY_WITH_TIMEOUT(run.outSoFar().contains(u"] listo"_qs), 30000);

        using Change = GitService::WorkspaceChange;
        QList<std::pair<QStringList, Change>> commands = {{{u"pull"_qs}, Change::pull},
                                                          {{u"switch-branch"_qs, u"develop"_qs}, Change::branchSwitch}};
        // Reading whether credentials are stored needs the Secret Service.
        if (keyringAvailable())
            commands.append({{u"clone"_qs}, Change::clone});
        for (const auto &[command, change] : std::as_const(commands)) {
            const CliResult result = runCli(command + appDir);
            QVERIFY2(result.exitCode == 1 && result.err.contains(GitService::runningScriptsMessage(change)),
                     qPrintable(describe(result)));
            QVERIFY(result.out.isEmpty());
        }
        QVERIFY(QFileInfo::exists(fixture.scriptsDir() + u"/boletoSencillo.js"_qs));

        stopRun();
        const CliResult result = runCli(QStringList{u"pull"_qs} + appDir);
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Primero debes clonar el repositorio"_qs),
                 qPrintable(describe(result)));
    }

    void gitCommandsWithStoredCredentials()
    {
        if (!keyringAvailable())
            QSKIP(qPrintable(u"sin Secret Service: "_qs + QString::fromUtf8(qgetenv(keyringSessionVariable))));
        const QTemporaryDir serverRoot;
        const QString bare = GitFixtures::createServerRepository(serverRoot.path());
        GitHttpServer server(serverRoot.path(), gitUser, gitToken);
        QVERIFY(server.start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SENDALUZ_REPOSITORY_URL"_qs, server.url(QLatin1String(GitFixtures::repositoryPath)));
        const QTemporaryDir applicationDir;
        const QStringList appDir = {u"--app-dir"_qs, applicationDir.path()};
        QList<CliResult> results;
        const auto cli = [&](const QStringList &arguments, const QByteArray &input = QByteArray("")) {
            results.append(runCli(arguments + appDir, input, environment));
            return results.last();
        };

        // Nothing works before the credentials are stored and the repository cloned.
        CliResult result = cli({u"clone"_qs});
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Primero configura las credenciales de Git"_qs), qPrintable(describe(result)));
        for (const QStringList &command : {QStringList{u"pull"_qs}, QStringList{u"current-branch"_qs},
                                           QStringList{u"switch-branch"_qs, u"develop"_qs}}) {
            result = cli(command);
            QVERIFY2(result.exitCode == 1 && result.err.contains(u"Primero debes clonar el repositorio"_qs), qPrintable(describe(result)));
        }
        result = cli({u"credentials"_qs, u"set"_qs, u"--user"_qs, gitUser}, "");
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Por favor ingresa usuario y contraseña"_qs), qPrintable(describe(result)));

        // A wrong token is stored, and the clone fails with git's answer.
        result = cli({u"credentials"_qs, u"set"_qs, u"--user"_qs, gitUser}, "glpat-equivocado\n");
        QVERIFY2(result.exitCode == 0 && result.out.contains(u"Credenciales guardadas exitosamente"_qs), qPrintable(describe(result)));
        result = cli({u"clone"_qs});
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Error clonando repositorio: "_qs), qPrintable(describe(result)));
        QVERIFY(result.out.contains(u"\nERROR: "_qs));
        QVERIFY(server.refusedRequests() > 0);

        // The right token, from standard input with a Windows line ending.
        result = cli({u"credentials"_qs, u"set"_qs, u"--user"_qs, gitUser}, gitToken.toUtf8() + "\r\n");
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        // While git talks to the server, no process on the machine carries the token in its command line.
        QList<QByteArray> seen;
        server.setRequestObserver([&seen] { seen += commandLines(); });
        result = cli({u"clone"_qs});
        server.setRequestObserver({});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY(!seen.isEmpty());
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const QByteArray &line) { return line.contains("git"); }));
        for (const QByteArray &line : std::as_const(seen))
            QVERIFY2(!line.contains(gitToken.toUtf8()), line.constData());
        const QStringList lines = result.outLines();
        QCOMPARE(lines.mid(0, 3), (QStringList{u"Iniciando clonación del repositorio..."_qs,
                                               u"URL: "_qs + server.url(QLatin1String(GitFixtures::repositoryPath)),
                                               u"Rama: "_qs + mainBranch}));
        QVERIFY(lines.contains(u"✓ Repositorio clonado exitosamente"_qs));
        QCOMPARE(lines.last(), u"Repositorio clonado exitosamente"_qs);
        QVERIFY(QFileInfo::exists(applicationDir.filePath(u"workspace/.git"_qs)));

        result = cli({u"current-branch"_qs});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, mainBranch + u'\n');

        result = cli({u"switch-branch"_qs, u"develop"_qs});
        QVERIFY2(result.exitCode == 0 && result.out.contains(u"✓ Ahora estás en la rama: develop"_qs), qPrintable(describe(result)));
        QCOMPARE(cli({u"current-branch"_qs}).out, u"develop\n"_qs);
        result = cli({u"switch-branch"_qs, u"develop"_qs});
        QVERIFY2(result.exitCode == 0 && result.out.contains(u"Ya estás en la rama: develop"_qs), qPrintable(describe(result)));
        result = cli({u"switch-branch"_qs, u"no-existe"_qs});
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Error cambiando de rama: "_qs), qPrintable(describe(result)));

        GitFixtures::pushFile(bare, u"develop"_qs, u"nuevo.txt"_qs, "de otro desarrollador\n");
        result = cli({u"pull"_qs});
        QVERIFY2(result.exitCode == 0 && result.out.contains(u"✓ Repositorio actualizado exitosamente"_qs), qPrintable(describe(result)));
        QVERIFY(QFileInfo::exists(applicationDir.filePath(u"workspace/nuevo.txt"_qs)));

        // A clone of another branch re-clones; the branch given is remembered for the next one.
        result = cli({u"clone"_qs, u"--branch"_qs, u"  develop "_qs});
        QVERIFY2(result.exitCode == 0 && result.out.contains(u"Rama: develop\n"_qs), qPrintable(describe(result)));
        result = cli({u"clone"_qs});
        QVERIFY2(result.exitCode == 0 && result.out.contains(u"Rama: develop\n"_qs), qPrintable(describe(result)));

        // git's lines reach the output only through the controller, which hides the stored token
        // wherever it appears: here a token pasted where the branch belongs.
        result = cli({u"clone"_qs, u"--branch"_qs, gitToken});
        QVERIFY2(result.exitCode == 1 && result.out.contains(u"Rama: ********\n"_qs), qPrintable(describe(result)));
        QVERIFY2(!result.out.contains(gitToken) && !result.err.contains(gitToken), qPrintable(describe(result)));
        results.removeLast(); // checked above; the branch it remembers is not the token's business below
        cli({u"clone"_qs, u"--branch"_qs, u"develop"_qs});

        server.stop();
        result = cli({u"pull"_qs});
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"Error actualizando repositorio: "_qs), qPrintable(describe(result)));

        for (const CliResult &each : std::as_const(results))
            QVERIFY2(!each.out.contains(gitToken) && !each.err.contains(gitToken), qPrintable(describe(each)));
    }

    void cloneAndConfigMakeAMissingApplicationFolder()
    {
        if (!keyringAvailable())
            QSKIP(qPrintable(u"sin Secret Service: "_qs + QString::fromUtf8(qgetenv(keyringSessionVariable))));
        const QTemporaryDir serverRoot;
        GitFixtures::createServerRepository(serverRoot.path());
        GitHttpServer server(serverRoot.path(), gitUser, gitToken);
        QVERIFY(server.start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SENDALUZ_REPOSITORY_URL"_qs, server.url(QLatin1String(GitFixtures::repositoryPath)));
        const QTemporaryDir parent;
        const QString applicationDir = parent.filePath(u"ci/app"_qs);

        CliResult result = runCli({u"credentials"_qs, u"set"_qs, u"--user"_qs, gitUser, u"--app-dir"_qs, applicationDir},
                                  gitToken.toUtf8() + '\n', environment);
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        result = runCli({u"clone"_qs, u"--app-dir"_qs, applicationDir}, "", environment);
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY(QFileInfo::exists(applicationDir + u"/workspace/.git"_qs));

        const QString otherDir = parent.filePath(u"otra/app"_qs);
        result = runCli({u"config"_qs, u"--app-dir"_qs, otherDir});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY(QFileInfo::exists(otherDir + u"/workspace/config.json"_qs));

        // A file where the folder should be: a clear error, and the file is left as it was.
        const QString blocked = parent.filePath(u"archivo"_qs);
        writeFile(blocked, "no es una carpeta");
        result = runCli({u"clone"_qs, u"--app-dir"_qs, blocked + u"/app"_qs}, "", environment);
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY2(result.err.contains(u"No se pudo crear la carpeta de la aplicación: "_qs + blocked + u"/app"_qs), qPrintable(describe(result)));
        QCOMPARE(readFile(blocked), QByteArray("no es una carpeta"));
    }

    void updateCheck_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("expectedOut");
        QTest::addColumn<QString>("expectedErr");
        QTest::newRow("newer mandatory") << u"v2.1.0"_qs << true << 0
                                         << QStringList{u"Nueva versión disponible: 2.1.0"_qs, u"Fecha: 2024-03-05T10:00:00Z"_qs,
                                                        u"Tamaño: 1.5 KB"_qs, u"Obligatoria: sí"_qs}
                                         << QString();
        QTest::newRow("same version") << u"v"_qs + QString::fromLatin1(BuildSettings::version) << true << 0
                                      << QStringList{u"No hay actualizaciones disponibles. Tienes la última versión."_qs} << QString();
        QTest::newRow("server error") << u"500"_qs << true << 1 << QStringList()
                                      << u"No se pudo verificar si hay actualizaciones"_qs;
        QTest::newRow("untrusted certificate") << u"v2.1.0"_qs << false << 1 << QStringList()
                                               << u"Error al verificar actualizaciones"_qs;
    }

    void updateCheck()
    {
        QFETCH(QString, answer);
        QFETCH(bool, trusted);
        QFETCH(int, exitCode);
        QFETCH(QStringList, expectedOut);
        QFETCH(QString, expectedErr);
        HttpsTestServer server;
        const QString latest = u"/api/repos/Talvik/tovamira/releases/latest"_qs;
        if (answer == u"500") {
            server.setRoute(latest, HttpsTestServer::Response::withStatus(500, "roto"));
        } else {
            server.setRoute(latest, HttpsTestServer::Response::json(
                                        u"{\"tag_name\":\"%1\",\"body\":\"Arreglos [MANDATORY]\",\"published_at\":\"2024-03-05T10:00:00Z\","
                                        "\"assets\":[{\"name\":\"app.zip\",\"browser_download_url\":\"https://127.0.0.1/app.zip\","
                                        "\"size\":1536,\"digest\":null}]}"_qs.arg(answer).toUtf8()));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SENDALUZ_GITHUB_API_URL"_qs, server.urlFor(u"/api"_qs));
        if (trusted)
            environment.insert(u"SENDALUZ_EXTRA_CA_FILE"_qs, HttpsTestServer::certificatePath());
        const QTemporaryDir applicationDir;
        const CliResult result = runCli({u"update"_qs, u"check"_qs, u"--app-dir"_qs, applicationDir.path()}, "", environment);
        QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));
        QCOMPARE(result.outLines(), expectedOut);
        QVERIFY2(result.err.contains(expectedErr), qPrintable(describe(result)));
        if (trusted)
            QVERIFY(server.requestedPaths().contains(latest));
    }

    void updateCheckRefusesACaFileWithoutCertificates()
    {
        const QTemporaryDir applicationDir;
        writeFile(applicationDir.filePath(u"vacio.pem"_qs), "nada\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SENDALUZ_EXTRA_CA_FILE"_qs, applicationDir.filePath(u"vacio.pem"_qs));
        const CliResult result = runCli({u"update"_qs, u"check"_qs, u"--app-dir"_qs, applicationDir.path()}, "", environment);
        QVERIFY2(result.exitCode == 1 && result.err.contains(u"SENDALUZ_EXTRA_CA_FILE"_qs), qPrintable(describe(result)));
    }
};

int main(int argc, char **argv)
{
    return TestSupport::runTestsWithPrivateKeyring<TestCli>(argc, argv);
}

#include "tst_cli.moc"
