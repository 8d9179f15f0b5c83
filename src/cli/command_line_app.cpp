/*
 * Takes a command line from its words to an exit code. `run` sets up the application object,
 * answers help and version itself, takes the command's name out of the words and finds it in the
 * table. `runCommand` then parses the remaining words with that entry's grammar, settles the
 * application folder and awaits the handler, turning exceptions into exit codes.
 * `wantsCommandLine` is a separate question, answered from the words alone.
 */
#include "cli/command_line_app.h"

#include "build_settings.h"
#include "cli/cli_arguments.h"
#include "cli/cli_environment.h"
#include "cli/cli_output.h"
#include "cli/compare_command.h"
#include "cli/git_commands.h"
#include "cli/history_command.h"
#include "cli/interrupt_watcher.h"
#include "cli/profile_commands.h"
#include "cli/quarantine_command.h"
#include "cli/release_command.h"
#include "cli/report_command.h"
#include "cli/script_run_command.h"
#include "cli/trends_command.h"
#include "cli/update_command.h"
#include "cli/usage_error.h"
#include "cli/workspace_commands.h"
#include "platform/app_paths.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "platform/updater_script.h"
#include "providers/app_state_provider.h"
#include "services/update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QObject>

#include <functional>

namespace {

constexpr int exitUsage = 2;

using Handler = std::function<QCoro::Task<int>(const CliArguments &, QString applicationDir)>;

// Whether a command writes into the application folder: such a command makes the folder when it
// is missing (a CI job starts with none), the others find it or report what is missing.
enum class ApplicationDir { used, made };

// One command of the table: its name, the options it knows besides --app-dir, and what runs it.
struct Command {
    // Compared whole and case-sensitively with the command word. A second word, such as `list` in
    // `profiles list`, is not part of it and reaches the handler as a positional word.
    QString name;
    CliArguments::Grammar grammar;
    // Takes the arguments by reference, so they must outlive the coroutine; `runCommand` holds
    // them in its own frame while it awaits.
    Handler handler;
    // Entries that leave this out only use the folder; `config` and `clone` are the ones that ask
    // for it to be made.
    ApplicationDir applicationDir = ApplicationDir::used;
};

[[nodiscard]] QCoro::Task<int> runScripts(const CliArguments &arguments, QString applicationDir)
{
    ScriptRunCommand::Options options = ScriptRunCommand::parseOptions(arguments);
    AppStateProvider state(CliEnvironment::services(applicationDir));
    ScriptRunCommand command(state, std::move(options));
    // Declared after `command` so that it is destroyed first: the lambda below holds `command` by
    // reference and must not be called once that is gone.
    InterruptWatcher interrupts;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, [&command] { command.interrupt(); });
    // The run is awaited here because `state`, `command` and `interrupts` are locals of this
    // coroutine and have to live until it ends.
    co_return co_await command.execute();
}

QSet<QString> options(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

const QList<Command> &commands()
{
    // Built on the first call and kept until the process ends, so the reference that `run` passes
    // to `runCommand` stays valid. Each grammar gives value options, flags and repeatable options
    // in that order. An option is known only to the entries that list it: `history --asc` parses,
    // while `run --asc` ends as a usage error.
    static const QList<Command> table = {
        {QStringLiteral("config"), {}, WorkspaceCommands::config, ApplicationDir::made},
        {QStringLiteral("scripts"), {}, WorkspaceCommands::scripts},
        {QStringLiteral("validate"), {}, WorkspaceCommands::validate},
        {QStringLiteral("run"), {options({"--config", "--jobs", "--junit", "--shard", "--retries", "--notify"}), {}, options({"--profile"})}, runScripts},
        {QStringLiteral("profiles"), {options({"--name"}), options({"--replace"})}, ProfileCommands::run},
        {QStringLiteral("credentials"), {options({"--user"}), {}}, GitCommands::credentials},
        {QStringLiteral("clone"), {options({"--branch"}), {}}, GitCommands::clone, ApplicationDir::made},
        {QStringLiteral("pull"), {}, GitCommands::pull},
        {QStringLiteral("switch-branch"), {}, GitCommands::switchBranch},
        {QStringLiteral("current-branch"), {}, GitCommands::currentBranch},
        {QStringLiteral("history"), {options({"--sort", "--older-than"}), options({"--asc", "--json", "--yes"})}, HistoryCommand::run},
        {QStringLiteral("report"), {options({"--output"}), {}}, ReportCommand::run},
        {QStringLiteral("trends"), {options({"--days"}), options({"--json"})}, TrendsCommand::run},
        {QStringLiteral("compare"), {{}, options({"--junit", "--json"})}, CompareCommand::run},
        {QStringLiteral("quarantine"), {options({"--until", "--reason"}), options({"--json"})}, QuarantineCommand::run},
        {QStringLiteral("update"), {}, UpdateCommand::run},
        {QStringLiteral("release"), {options({"--out", "--key"}), {}}, ReleaseCommand::run},
    };
    return table;
}

int usageError(const QString &reason)
{
    // Reason and usage text both go to standard error, so a script that captures standard output
    // does not take them for results.
    CliOutput::err(QStringLiteral("Error: ") + reason);
    CliOutput::err(QString());
    CliOutput::err(CommandLineApp::usageText());
    return exitUsage;
}

QString applicationDirFrom(const CliArguments &arguments)
{
    const std::optional<QString> given = arguments.value(QStringLiteral("--app-dir"));
    if (!given)
        return AppPaths::applicationDir();
    // `--app-dir=` gives an empty value, which QDir would read as the current directory.
    if (given->isEmpty())
        throw UsageError(QStringLiteral("--app-dir necesita una carpeta"));
    // A relative folder is resolved once, here, so that handlers get an absolute path: started in
    // /srv, `--app-dir bot` becomes /srv/bot.
    return QDir::toNativeSeparators(QDir(*given).absolutePath());
}

// Runs one command to its end; never raises (QCoro::waitFor would never return). Started by the
// updater (`marksStart`), the command tells it that this version is up once its settings are read.
[[nodiscard]] QCoro::Task<int> runCommand(const Command &command, QStringList words, bool marksStart)
{
    try {
        // Parsing and the folder's own check come before anything is written, so a mistyped option
        // leaves neither a new folder nor a started mark.
        const CliArguments arguments = CliArguments::parse(words, command.grammar);
        const QString applicationDir = applicationDirFrom(arguments);
        if (command.applicationDir == ApplicationDir::made)
            CliEnvironment::makeApplicationDir(applicationDir);
        // Comes after the folder is made, for the commands that make it, and before the handler
        // runs: the mark says that the program came up, not that the command succeeded.
        if (marksStart)
            UpdateService::writeStartedMark(applicationDir);
        // Awaiting inside the `try` lets the clauses below catch what the handler raises. A
        // handler that ends normally chooses the exit code itself.
        co_return co_await command.handler(arguments, applicationDir);
    } catch (const UsageError &error) {
        // A mistake in the words gives 2 and the usage text; the clause after this one gives 1 and
        // the message alone.
        co_return usageError(error.reason());
    } catch (const std::exception &error) {
        CliOutput::err(errorText(error));
        co_return 1;
    }
}

} // namespace

bool CommandLineApp::wantsCommandLine(const QStringList &arguments)
{
    // The updater's flag alone starts the desktop application.
    QStringList words = arguments;
    // Taken out before the first word is looked at, since that word decides the answer.
    words.removeAll(UpdaterScript::startedFlag);
    if (words.isEmpty())
        return false;
    const QString &first = words.first();
    // `run` and `--version` give true, `-platform` gives false, and `-h` is the one word with a
    // single dash that is let through; a lone `-` gives false.
    return !first.startsWith(u'-') || first.startsWith(QStringLiteral("--")) || first == u"-h";
}

QString CommandLineApp::usageText()
{
    // Nothing ties this text to the table in `commands()`: a command or option added, renamed or
    // removed there has to be changed here by hand, and so do the limits and defaults it quotes,
    // such as 1 to 10 jobs or 30 days. Both the help on standard output and `usageError` on
    // standard error print it.
    return QStringLiteral(
        "Uso: sendaluz-bot [COMANDO] [OPCIONES] [--app-dir CARPETA]\n"
        "\n"
        "Sin comando se abre la aplicación de escritorio.\n"
        "\n"
        "Comandos:\n"
        "  config                          muestra la configuración de config.json con sus secretos ocultos\n"
        "                                  (lo crea o repara si hace falta)\n"
        "  scripts                         lista los scripts: nombre, archivo y nombre visible, separados por tabuladores\n"
        "  validate                        valida el workspace: errores y advertencias; código 0 si está listo\n"
        "  run SCRIPT... [--config ARCHIVO | --profile NOMBRE...] [--jobs N] [--junit ARCHIVO] [--shard I/N] [--retries N]\n"
        "      [--notify URL]\n"
        "                                  ejecuta cada script como su propia ejecución, hasta N (1 a 10) a la vez;\n"
        "                                  --profile (repetible) ejecuta cada script con cada perfil, cada par como su\n"
        "                                  propia ejecución (caso JUnit \"script [perfil]\"); no se combina con --config;\n"
        "                                  --junit escribe un informe JUnit XML; Ctrl+C (y SIGTERM, SIGHUP o SIGQUIT)\n"
        "                                  detiene y cancela las ejecuciones con todo lo que iniciaron;\n"
        "                                  --shard I/N ejecuta solo la parte I de N de los scripts, o de los pares script y\n"
        "                                  perfil (ordenados por nombre, repartidos por turnos); sin SCRIPT, de todos los\n"
        "                                  scripts del workspace;\n"
        "                                  --retries N ejecuta otra vez, hasta N veces (0 a 10), un script que falla;\n"
        "                                  el fallo de un script en cuarentena no cuenta (su caso JUnit queda omitido);\n"
        "                                  --notify URL envía un resumen JSON al webhook de una herramienta de chat\n"
        "                                  (solo HTTPS, o HTTP a este equipo; --notify - lee la dirección de la entrada\n"
        "                                  estándar para que su token no aparezca en la lista de procesos); un envío\n"
        "                                  fallido es solo un aviso\n"
        "  profiles list                   lista los perfiles de datos de prueba (carpeta perfiles): nombre, archivo y\n"
        "                                  si es válido; código 1 si alguno no lo es\n"
        "  profiles show NOMBRE            muestra un perfil con los datos secretos ocultos\n"
        "  profiles import ARCHIVO --name NOMBRE [--replace]\n"
        "                                  guarda un archivo de configuración (como config.json) como perfil;\n"
        "                                  --replace reemplaza un perfil que ya existe\n"
        "  credentials set --user NOMBRE   guarda el usuario y el token de Git; el token se lee de la entrada estándar\n"
        "  clone [--branch RAMA]           clona el repositorio de pruebas en el workspace\n"
        "  pull                            actualiza el repositorio (git pull)\n"
        "  switch-branch RAMA              cambia el workspace a otra rama\n"
        "  current-branch                  muestra la rama actual del workspace\n"
        "  history [--sort date|name|size] [--asc] [--json]\n"
        "                                  lista las carpetas de evidencias: script, fecha, imágenes, tamaño, ruta,\n"
        "                                  estado, código de salida y perfil de la ejecución; --json las escribe como un\n"
        "                                  arreglo JSON de un objeto por carpeta\n"
        "  history clean --older-than DÍAS [--yes]\n"
        "                                  elimina las carpetas de evidencias de más de DÍAS días; sin --yes\n"
        "                                  solo las lista\n"
        "  trends [--days N] [--json]      tendencias de los últimos N días (30): por script, ejecuciones, correctas,\n"
        "                                  fallidas, inestables, porcentaje de éxito, duración mediana y máxima, causas\n"
        "  compare A B [--junit] [--json]\n"
        "                                  qué cambió de A a B (dos carpetas de evidencias, dos días AAAA-MM-DD o, con\n"
        "                                  --junit, dos informes JUnit): nuevos fallos, arreglados, siguen fallando y\n"
        "                                  cambios de duración de más del 20 %; código 1 si hay un fallo nuevo\n"
        "  quarantine add SCRIPT --until AAAA-MM-DD --reason TEXTO\n"
        "  quarantine list [--json]\n"
        "  quarantine remove SCRIPT        pone, lista o quita los scripts en cuarentena: hasta esa fecha, el fallo de\n"
        "                                  un script en cuarentena no cuenta en run (cuarentena.json, en la carpeta de\n"
        "                                  la aplicación)\n"
        "  report CARPETA [--output ARCHIVO]\n"
        "                                  escribe el informe HTML de una carpeta de evidencias (informe.html)\n"
        "  update check                    consulta si hay una versión nueva publicada\n"
        "  release keygen --out CARPETA    crea el par de claves con que el equipo firma las versiones\n"
        "  release sign --key ARCHIVO ZIP  firma un paquete de versión con la clave privada (escribe ZIP.sig)\n"
        "\n"
        "Opciones:\n"
        "  --app-dir CARPETA               carpeta de la aplicación cuyo workspace se usa (por defecto, la del ejecutable)\n"
        "  --help, -h                      muestra esta ayuda\n"
        "  --version                       muestra la versión\n"
        "\n"
        "Códigos de salida: 0 correcto, 1 lo ejecutado falló, 2 error de uso.\n"
        "\n"
        "En las salidas separadas por tabuladores, un tabulador, un salto de línea u otro carácter de control de un\n"
        "nombre se escribe como \\t, \\n, \\r o \\xHH; la barra invertida se conserva tal cual.\n"
        "\n"
        "Variables de entorno (máquinas de prueba):\n"
        "  SENDALUZ_REPOSITORY_URL         repositorio que clona `clone`\n"
        "  SENDALUZ_GITHUB_API_URL         dirección base de la API de versiones que consulta `update check`\n"
        "  SENDALUZ_EXTRA_CA_FILE          archivo PEM con autoridades de certificación de confianza adicionales");
}

int CommandLineApp::run(int argc, char *argv[])
{
    // Has to exist before `arguments()` is read and before `waitFor` runs an event loop.
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(PreferenceStore::organisationName());
    QCoreApplication::setApplicationName(PreferenceStore::applicationName());
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::version));
    // QLocale objects made without a named locale follow this one from here on, so the machine's
    // language does not change how they write numbers and dates.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Standard output carries the results; the services' diagnostics go to standard error.
    Diagnostics::setSink([](const QString &line) { CliOutput::err(line); });

    QStringList words = QCoreApplication::arguments().mid(1);
    // No grammar lists the updater's flag, so `parse` would refuse it if it stayed among the
    // words. The number of words removed tells whether it was given.
    const bool marksStart = words.removeAll(UpdaterScript::startedFlag) > 0;
    // Looked for among all the words before the command is searched, so `run a --help` prints the
    // help and runs nothing. Help wins when the version is asked for as well.
    if (words.contains(QStringLiteral("--help")) || words.contains(QStringLiteral("-h"))) {
        CliOutput::out(usageText());
        return 0;
    }
    if (words.contains(QStringLiteral("--version"))) {
        CliOutput::out(QString::fromLatin1(BuildSettings::version));
        return 0;
    }
    // The command is the first word that is neither an option nor the value of --app-dir.
    qsizetype commandIndex = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The extra step keeps the folder from being taken for the command: in `--app-dir bot run
        // a`, `i` goes from 0 past `bot`, and `run` is found at 2. `--app-dir=bot` is a single
        // word, passed over for its dash. Values of other options get no such step, so in the form
        // with a space those options belong after the command.
        if (words.at(i) == u"--app-dir") {
            ++i;
        } else if (!words.at(i).startsWith(u'-')) {
            commandIndex = i;
            break;
        }
    }
    // Reached when only options were given, or when nothing is left once the updater's flag is
    // removed.
    if (commandIndex < 0)
        return usageError(QStringLiteral("Falta el comando"));
    // The words on both sides of the name stay in one list for `parse`: `--app-dir bot run a`
    // becomes `--app-dir bot a`, with `a` as the positional word.
    const QString name = words.takeAt(commandIndex);
    const auto &table = commands();
    const auto command = std::find_if(table.begin(), table.end(), [&](const Command &c) { return c.name == name; });
    if (command == table.end())
        return usageError(QStringLiteral("Comando desconocido: ") + name);
    // Runs an event loop here until the coroutine ends, then hands its result on as the exit code.
    return QCoro::waitFor(runCommand(*command, words, marksStart));
}
