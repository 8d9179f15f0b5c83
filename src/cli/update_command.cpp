/*
 * Runs the update check and turns its result into text and an exit code. The diagnostics sink is
 * replaced before the check is awaited and set again when the command ends, so a line written in
 * between can decide the exit code when no release comes back.
 */
#include "cli/update_command.h"

#include "cli/cli_environment.h"
#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "platform/diagnostics.h"
#include "services/update_service.h"

namespace {

// The check never raises: it reports a failure by one diagnostic line and no release. The lines
// still reach standard error; remembering that one was written tells failure from "no release".
class DiagnosticsWatch {
public:
    DiagnosticsWatch()
    {
        // The sink holds this object's address, so the watch must stay where it was built until
        // the destructor installs a sink that captures nothing.
        Diagnostics::setSink([this](const QString &line) {
            m_written = true;
            CliOutput::err(line);
        });
    }
    ~DiagnosticsWatch() { Diagnostics::setSink([](const QString &line) { CliOutput::err(line); }); }
    bool written() const { return m_written; }

private:
    bool m_written = false;
};

} // namespace

QCoro::Task<int> UpdateCommand::run(const CliArguments &arguments, QString applicationDir)
{
    arguments.requirePositionalCount(1, 1, QStringLiteral("la acción de update (check)"));
    if (arguments.positional().first() != u"check")
        throw UsageError(QStringLiteral("Acción desconocida de update: ") + arguments.positional().first());
    const UpdateService service(CliEnvironment::updateSettings(applicationDir));
    DiagnosticsWatch diagnostics;
    const std::optional<UpdateInfo> update = co_await service.checkForUpdates();
    if (!update) {
        // No release with a diagnostic line gives exit code 1; no release and no line gives 0.
        if (diagnostics.written()) {
            CliOutput::err(QStringLiteral("No se pudo verificar si hay actualizaciones"));
            co_return 1;
        }
        CliOutput::out(QStringLiteral("No hay actualizaciones disponibles. Tienes la última versión."));
        co_return 0;
    }
    CliOutput::out(QStringLiteral("Nueva versión disponible: ") + update->version);
    // Converted to UTC so that the text does not depend on the machine's time zone.
    CliOutput::out(QStringLiteral("Fecha: ") + update->releaseDate.toUTC().toString(Qt::ISODate));
    CliOutput::out(QStringLiteral("Tamaño: ") + update->formattedSize());
    CliOutput::out(QStringLiteral("Obligatoria: ") + (update->isMandatory ? QStringLiteral("sí") : QStringLiteral("no")));
    co_return 0;
}
