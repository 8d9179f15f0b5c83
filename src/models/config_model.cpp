/*
 * Converts the configuration records to and from JSON and fills in the default configuration.
 * Reading goes from file text through a size and depth check, then the JSON parser, then one
 * fromJson per record, each nested record being handed the object found under its key. The helpers
 * at the top do the key and type checks, so a wrong file stops at its first bad key with a
 * FormatError and no half-read record gets out. Writing runs the other way, with keys in the order
 * the code adds them. Nothing is shared between calls.
 */
#include "models/config_model.h"

#include "build_settings.h"
#include "models/json_limits.h"
#include "platform/errors.h"

#include <cmath>
#include <limits>

namespace {

// toStdString encodes as UTF-8, the encoding the JSON library needs: its dump throws on bytes that
// are not valid UTF-8.
std::string toStd(const QString &text)
{
    return text.toStdString();
}

// Reading helpers: each names the key in its error so that a diagnostic says what was wrong.
const OrderedJson &member(const OrderedJson &object, const char *key)
{
    // The result refers into the caller's document, without a copy, so it is valid only while that
    // document lives unchanged.
    const auto found = object.find(key);
    if (found == object.end())
        throw FormatError(QStringLiteral("Falta la clave \"%1\"").arg(QLatin1String(key)));
    return *found;
}

const OrderedJson &objectMember(const OrderedJson &object, const char *key)
{
    const OrderedJson &value = member(object, key);
    // A null under the key fails here too; records that may be null are read through
    // optionalObjectMember instead.
    if (!value.is_object())
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser un objeto").arg(QLatin1String(key)));
    return value;
}

QString stringMember(const OrderedJson &object, const char *key)
{
    const OrderedJson &value = member(object, key);
    if (!value.is_string())
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser un texto").arg(QLatin1String(key)));
    return QString::fromStdString(value.get<std::string>());
}

bool boolMember(const OrderedJson &object, const char *key)
{
    const OrderedJson &value = member(object, key);
    if (!value.is_boolean())
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser verdadero o falso").arg(QLatin1String(key)));
    return value.get<bool>();
}

// A number with a fraction is cut toward zero; one that no integer can hold is refused.
int intMember(const OrderedJson &object, const char *key)
{
    const OrderedJson &value = member(object, key);
    if (!value.is_number())
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser un número").arg(QLatin1String(key)));
    // The range is checked as a double, before any conversion, because converting an out-of-range
    // double to int is undefined. For example 3.9 gives 3, -3.9 gives -3, 2147483647.5 is cut to
    // 2147483647 and accepted, and 2147483648 is refused.
    const double number = value.get<double>();
    const double truncated = std::trunc(number);
    // The finite test is needed besides the two comparisons: both are false for a NaN, which would
    // otherwise pass as in range.
    if (!std::isfinite(number) || truncated < std::numeric_limits<int>::min()
        || truncated > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("La clave \"%1\" tiene un número fuera de rango").arg(QLatin1String(key)));
    if (value.is_number_integer())
        return int(value.get<long long>());
    return int(truncated);
}

// Missing or null gives an absent record; otherwise it must be an object.
const OrderedJson *optionalObjectMember(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    if (!found->is_object())
        throw FormatError(QStringLiteral("La clave \"%1\" debe ser un objeto o null").arg(QLatin1String(key)));
    // Turns the iterator into a plain pointer into the caller's document; nothing is owned, and
    // null is left free to mean "no record".
    return &*found;
}

// Runs before the keys are read because find on an array, number or text simply finds nothing:
// without this check such a value would be reported as a missing key rather than as the wrong kind
// of value.
void requireObject(const OrderedJson &json)
{
    if (!json.is_object())
        throw FormatError(QStringLiteral("Se esperaba un objeto JSON"));
}

} // namespace

OrderedJson ViewportConfig::toJson() const
{
    // A braced list whose elements are all pairs starting with a text becomes a JSON object, not
    // an array.
    return OrderedJson{{"width", width}, {"height", height}};
}

ViewportConfig ViewportConfig::fromJson(const OrderedJson &json)
{
    requireObject(json);
    // The values are matched to the fields by position, here and in the other braced returns, so
    // reordering the fields in the struct means reordering these too. Braces also evaluate left to
    // right: if both keys are bad, width is the one reported.
    return {intMember(json, "width"), intMember(json, "height")};
}

OrderedJson BrowserConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["headless"] = headless;
    json["viewport"] = viewport.toJson();
    return json;
}

BrowserConfig BrowserConfig::fromJson(const OrderedJson &json)
{
    requireObject(json);
    return {boolMember(json, "headless"), ViewportConfig::fromJson(objectMember(json, "viewport"))};
}

OrderedJson DateConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["type"] = toStd(type);
    json["days"] = days;
    return json;
}

DateConfig DateConfig::fromJson(const OrderedJson &json)
{
    requireObject(json);
    return {stringMember(json, "type"), intMember(json, "days")};
}

OrderedJson SearchConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["origin"] = toStd(origin);
    json["destination"] = toStd(destination);
    // An absent date is written as null, so the key is in the file either way; fromJson reads null
    // and a missing key alike as no date.
    json["date"] = date ? date->toJson() : OrderedJson(nullptr);
    json["ventaAnticipada"] = ventaAnticipada;
    return json;
}

SearchConfig SearchConfig::fromJson(const OrderedJson &json)
{
    requireObject(json);
    SearchConfig search;
    search.origin = stringMember(json, "origin");
    search.destination = stringMember(json, "destination");
    if (const OrderedJson *date = optionalObjectMember(json, "date"))
        search.date = DateConfig::fromJson(*date);
    search.ventaAnticipada = boolMember(json, "ventaAnticipada");
    return search;
}

OrderedJson PassengerConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["name"] = toStd(name);
    json["lastnames"] = toStd(lastnames);
    json["email"] = toStd(email);
    json["phone"] = toStd(phone);
    return json;
}

PassengerConfig PassengerConfig::fromJson(const OrderedJson &json)
{
    requireObject(json);
    return {stringMember(json, "name"), stringMember(json, "lastnames"), stringMember(json, "email"),
            stringMember(json, "phone")};
}

OrderedJson PaymentConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["cardNumber"] = toStd(cardNumber);
    json["holder"] = toStd(holder);
    json["expiry"] = toStd(expiry);
    json["cvv"] = toStd(cvv);
    return json;
}

PaymentConfig PaymentConfig::fromJson(const OrderedJson &json)
{
    requireObject(json);
    return {stringMember(json, "cardNumber"), stringMember(json, "holder"), stringMember(json, "expiry"),
            stringMember(json, "cvv")};
}

OrderedJson LoginConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["enabled"] = enabled;
    json["email"] = toStd(email);
    json["password"] = toStd(password);
    return json;
}

LoginConfig LoginConfig::fromJson(const OrderedJson &json)
{
    requireObject(json);
    return {boolMember(json, "enabled"), stringMember(json, "email"), stringMember(json, "password")};
}

// Builds a complete configuration without reading a file. The paths, addresses and phone come from
// BuildSettings, the rest is fixed here. The braced values follow the field order of each struct.
ConfigModel ConfigModel::defaultConfig()
{
    const QString placeholderEmail = QString::fromUtf8(BuildSettings::placeholderEmail);
    ConfigModel config;
    config.chromePath = QString::fromUtf8(BuildSettings::defaultBrowserPath);
    config.url = QString::fromUtf8(BuildSettings::defaultWebUrl);
    // Not headless, with a viewport 1600 wide and 1200 high.
    config.browser = {false, {1600, 1200}};
    config.search = {QStringLiteral("Tapo"), QStringLiteral("Capu"), DateConfig{QStringLiteral("offset"), 5}, true};
    config.passenger = {QStringLiteral("Nombre"), QStringLiteral("Apellidos"), placeholderEmail,
                        QString::fromUtf8(BuildSettings::placeholderPhone)};
    config.payment = {QStringLiteral("4907315528614072"), QStringLiteral("NOMBRE EN TARJETA"),
                      QStringLiteral("11/2030"), QStringLiteral("947")};
    // The login record is present but not enabled, which differs from an absent one: toJson writes
    // it as an object, not as null.
    config.login = LoginConfig{false, placeholderEmail, QStringLiteral("kestrune")};
    return config;
}

QString ConfigModel::navegador() const
{
    // Edge is tested first, so a path holding both words answers "Edge". A path with only a
    // lower-case "chrome" matches neither test and answers "Navegador".
    if (chromePath.contains(QLatin1String("Edge")))
        return QStringLiteral("Edge");
    if (chromePath.contains(QLatin1String("Chrome")))
        return QStringLiteral("Chrome");
    return QStringLiteral("Navegador");
}

OrderedJson ConfigModel::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["chromePath"] = toStd(chromePath);
    json["url"] = toStd(url);
    json["browser"] = browser.toJson();
    json["search"] = search.toJson();
    json["passenger"] = passenger.toJson();
    json["payment"] = payment.toJson();
    json["login"] = login ? login->toJson() : OrderedJson(nullptr);
    return json;
}

// Reads the keys in the order toJson writes them, so the first bad one in that order is the one
// reported. Every key but login is required.
ConfigModel ConfigModel::fromJson(const OrderedJson &json)
{
    requireObject(json);
    ConfigModel config;
    config.chromePath = stringMember(json, "chromePath");
    config.url = stringMember(json, "url");
    config.browser = BrowserConfig::fromJson(objectMember(json, "browser"));
    config.search = SearchConfig::fromJson(objectMember(json, "search"));
    config.passenger = PassengerConfig::fromJson(objectMember(json, "passenger"));
    config.payment = PaymentConfig::fromJson(objectMember(json, "payment"));
    // A missing login leaves the field empty; writing the record back then adds the key with a
    // null.
    if (const OrderedJson *login = optionalObjectMember(json, "login"))
        config.login = LoginConfig::fromJson(*login);
    return config;
}

QByteArray ConfigModel::toFileText() const
{
    const std::string text = toJson().dump(2, ' ', false);
    return QByteArray::fromStdString(text);
}

namespace {

// The decoder and the records built from its result recurse once per level: a few kilobytes of
// brackets would exhaust the stack. One pass over the text finds the deepest level first.
void requireJsonWithinLimits(const QByteArray &text)
{
    // A text of exactly maxJsonBytes still passes. Testing the size first also bounds the length
    // of the scan below.
    if (text.size() > maxJsonBytes)
        throw FormatError(QStringLiteral("JSON inválido: el texto supera %1 bytes").arg(maxJsonBytes));
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Scanning byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 0x80
    // or above and cannot be taken for a quote, backslash or bracket.
    for (const char character : text) {
        if (inString) {
            // A backslash covers just the next character. In \" the quote is skipped and the
            // string goes on; in \\" the second backslash uses up the escape, so the quote ends
            // the string.
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                inString = false;
            // Brackets inside a string are text and must not count as levels.
            continue;
        }
        if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            // The count rises before the test, so maxJsonDepth levels are accepted and one more is
            // refused.
            if (++depth > maxJsonDepth)
                throw FormatError(QStringLiteral("JSON inválido: más de %1 niveles de anidamiento").arg(maxJsonDepth));
        } else if (character == ']' || character == '}') {
            // Kinds of bracket are not matched here, and a stray closing one takes the count below
            // zero; the parser refuses such text afterwards.
            --depth;
        }
    }
}

} // namespace

// The limits must be checked before parsing starts. The library's own exceptions are turned into
// FormatError, so callers have one error type to catch; empty text ends there too, as it is not
// valid JSON.
OrderedJson parseJsonText(const QByteArray &text)
{
    requireJsonWithinLimits(text);
    try {
        return OrderedJson::parse(text.constData(), text.constData() + text.size());
    } catch (const OrderedJson::exception &error) {
        throw FormatError(QStringLiteral("JSON inválido: %1").arg(QString::fromUtf8(error.what())));
    }
}

ConfigModel ConfigModel::fromFileText(const QByteArray &text)
{
    return fromJson(parseJsonText(text));
}
