#include "models/run_record.h"

#include "platform/errors.h"

namespace {

// Dates travel as ISO 8601 with the local offset, so a record read elsewhere keeps its moment.
std::string dateText(const QDateTime &at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

const OrderedJson *field(const OrderedJson &json, const char *key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return nullptr;
    return &*found;
}

[[noreturn]] void wrongType(const char *key, const char *what)
{
    throw FormatError(QStringLiteral("La clave \"%1\" debe ser %2").arg(QLatin1String(key), QLatin1String(what)));
}

std::optional<QString> optionalText(const OrderedJson &json, const char *key)
{
    const OrderedJson *value = field(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "un texto");
    return QString::fromStdString(value->get<std::string>());
}

QString text(const OrderedJson &json, const char *key)
{
    return optionalText(json, key).value_or(QString());
}

std::optional<qint64> optionalInteger(const OrderedJson &json, const char *key)
{
    const OrderedJson *value = field(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        wrongType(key, "un número entero");
    return value->get<qint64>();
}

std::optional<QDateTime> optionalDate(const OrderedJson &json, const char *key)
{
    const std::optional<QString> value = optionalText(json, key);
    if (!value)
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(*value, Qt::ISODateWithMs);
    if (!date.isValid())
        wrongType(key, "una fecha ISO 8601");
    return date;
}

} // namespace

std::optional<ExecutionStatus> executionStatusFromName(const QString &name)
{
    for (const ExecutionStatus status : {ExecutionStatus::idle, ExecutionStatus::running, ExecutionStatus::completed,
                                         ExecutionStatus::failed, ExecutionStatus::cancelled}) {
        if (executionStatusName(status) == name)
            return status;
    }
    return std::nullopt;
}

QString RunRecord::revisionText() const
{
    if (branch.isEmpty() || commit.isEmpty())
        return branch.isEmpty() ? commit : branch;
    return branch + u'@' + commit;
}

OrderedJson RunRecord::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["executionId"] = executionId.toStdString();
    json["scriptName"] = scriptName.toStdString();
    json["profileName"] = profileName.isEmpty() ? OrderedJson(nullptr) : OrderedJson(profileName.toStdString());
    json["status"] = executionStatusName(status).toStdString();
    json["exitCode"] = exitCode ? OrderedJson(*exitCode) : OrderedJson(nullptr);
    json["errorText"] = errorText ? OrderedJson(errorText->toStdString()) : OrderedJson(nullptr);
    json["startedAt"] = startedAt.isValid() ? OrderedJson(dateText(startedAt)) : OrderedJson(nullptr);
    json["endedAt"] = endedAt ? OrderedJson(dateText(*endedAt)) : OrderedJson(nullptr);
    json["durationMs"] = durationMs ? OrderedJson(*durationMs) : OrderedJson(nullptr);
    json["screenshotCount"] = screenshotCount;
    json["appVersion"] = appVersion.toStdString();
    json["branch"] = branch.toStdString();
    json["commit"] = commit.toStdString();
    json["configuration"] = configuration.toJson();
    json["failureCause"] = failureCause ? OrderedJson(failureCause->toStdString()) : OrderedJson(nullptr);
    json["attempt"] = attempt;
    json["firstAttemptId"] = firstAttemptId.isEmpty() ? OrderedJson(nullptr) : OrderedJson(firstAttemptId.toStdString());
    return json;
}

RunRecord RunRecord::fromJson(const OrderedJson &json)
{
    if (!json.is_object())
        throw FormatError(QStringLiteral("Se esperaba un objeto JSON"));
    RunRecord record;
    record.executionId = text(json, "executionId");
    record.scriptName = text(json, "scriptName");
    record.profileName = text(json, "profileName");
    const QString statusName = text(json, "status");
    const std::optional<ExecutionStatus> status = executionStatusFromName(statusName);
    if (!status)
        throw FormatError(QStringLiteral("Estado desconocido: \"%1\"").arg(statusName));
    record.status = *status;
    if (const std::optional<qint64> code = optionalInteger(json, "exitCode"))
        record.exitCode = int(*code);
    record.errorText = optionalText(json, "errorText");
    record.startedAt = optionalDate(json, "startedAt").value_or(QDateTime());
    record.endedAt = optionalDate(json, "endedAt");
    record.durationMs = optionalInteger(json, "durationMs");
    record.screenshotCount = int(optionalInteger(json, "screenshotCount").value_or(0));
    record.appVersion = text(json, "appVersion");
    record.branch = text(json, "branch");
    record.commit = text(json, "commit");
    if (const OrderedJson *configuration = field(json, "configuration"))
        record.configuration = ConfigModel::fromJson(*configuration);
    record.failureCause = optionalText(json, "failureCause");
    const qint64 attempt = optionalInteger(json, "attempt").value_or(1);
    if (attempt < 1 || attempt > 1000)
        wrongType("attempt", "un número de intento de 1 a 1000");
    record.attempt = int(attempt);
    record.firstAttemptId = text(json, "firstAttemptId");
    return record;
}

QByteArray RunRecord::toFileText() const
{
    return QByteArray::fromStdString(toJson().dump(2, ' ', false));
}

RunRecord RunRecord::fromFileText(const QByteArray &text)
{
    return fromJson(parseJsonText(text));
}
