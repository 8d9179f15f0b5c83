/*
 * Checks form text with pure functions that keep no state apart from constants and patterns built
 * once. The four field checks at the end turn a yes or no from the matching test into a message or
 * nothing. The web address test does the longest work: it strips the scheme, then fragment, query,
 * path and user information, and hands what is left to the host and port helpers.
 */
#include "widgets/form_validators.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace FormValidators {

namespace {

const QString requiredMessage = u"This field cannot be empty."_s;
const QString numericMessage = u"Value must be numeric."_s;
const QString emailMessage = u"This field requires a valid email address."_s;
const QString urlMessage = u"This field requires a valid URL address."_s;

// Counted in UTF-16 units and inclusive: 2083 passes, 2084 fails.
constexpr qsizetype maximumUrlLength = 2083;

bool hasBlank(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

bool isAsciiDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Cuts text at the first separator: what follows goes to `tail` (empty without a separator).
QString cutAt(QString &text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return {};
    // The tail is copied out before the truncation drops it. Only the first separator counts, so
    // "a:b:c" cut at ':' leaves "a" and returns "b:c".
    const QString tail = text.mid(at + 1);
    text.truncate(at);
    return tail;
}

bool isPort(const QString &text)
{
    if (!isAsciiDigits(text))
        return false;
    // Leading zeros go first, so "00080" counts as 80. The last digit always stays, so "000"
    // becomes "0" and fails the range test. At most five digits then reach toInt, which cannot
    // overflow.
    QString significant = text;
    while (significant.size() > 1 && significant.startsWith(u'0'))
        significant.remove(0, 1);
    if (significant.size() > 5)
        return false;
    const int port = significant.toInt();
    return port >= 1 && port <= 65535;
}

bool isIpv4(const QString &host)
{
    // split keeps empty parts, so "1.2..4" has four parts but fails on the empty one. Leading
    // zeros are accepted up to three digits, as in "001".
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return isAsciiDigits(part) && part.size() <= 3 && part.toInt() <= 255;
    });
}

bool isIpv6(const QString &host)
{
    QHostAddress address;
    // setAddress also accepts IPv4 text, hence the protocol test.
    return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isDomainLabel(const QString &label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    return std::all_of(label.cbegin(), label.cend(), [](QChar c) { return c.isLetterOrNumber() || c == u'-'; });
}

bool isTopLevelDomain(const QString &label)
{
    // Matches lower case only; isHostAndPort lowers the host before it gets here.
    static const QRegularExpression punycode(u"^xn--[a-z0-9-]{2,}$"_s);
    if (punycode.match(label).hasMatch())
        return true;
    return label.size() >= 2 && std::all_of(label.cbegin(), label.cend(), [](QChar c) { return c.isLetter(); });
}

bool isDomainName(const QString &host)
{
    // At least two labels are needed, and the last follows a stricter rule than the others. A
    // trailing dot leaves an empty last label, so "example.com." fails.
    QStringList labels = host.split(u'.');
    if (labels.size() < 2 || !isTopLevelDomain(labels.takeLast()))
        return false;
    return std::all_of(labels.cbegin(), labels.cend(), isDomainLabel);
}

// Host and optional port, as written after any user information.
bool isHostAndPort(const QString &authority)
{
    QString host = authority;
    QString port;
    bool hasPort = false;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return false;
        // For "[::1]:8080" the bracket closes at 4, which gives the port "8080" and the host
        // "::1". The brackets are needed because the address itself contains colons.
        const QString afterHost = host.mid(close + 1);
        if (!afterHost.isEmpty() && !afterHost.startsWith(u':'))
            return false;
        hasPort = !afterHost.isEmpty();
        port = afterHost.mid(1);
        host = host.mid(1, close - 1);
        if (!isIpv6(host))
            return false;
    } else {
        // Remembered apart from the port text, so that "localhost:" fails on its empty port while
        // "localhost" passes without one.
        hasPort = host.contains(u':');
        port = cutAt(host, u':');
        host = host.toLower();
        // "localhost" needs its own test because isDomainName refuses a single label.
        if (host != u"localhost"_s && !isIpv4(host) && !isDomainName(host))
            return false;
    }
    return !hasPort || isPort(port);
}

} // namespace

bool isNumber(const QString &text)
{
    // Digits are needed on at least one side of the point: "5." and ".5" pass, "." does not. NaN
    // and Infinity must be written in exactly this case.
    static const QRegularExpression number(u"^[+-]?(?:NaN|Infinity|(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)$"_s);
    return number.match(text.trimmed()).hasMatch();
}

bool isEmailAddress(const QString &text)
{
    // Local part: dot-separated atoms of letters, digits, the usual symbols and non-ASCII
    // letters, or a quoted string. Domain: dot-separated labels; the last one starts and ends
    // with a letter.
    static const QString wide = u"\\x{00A0}-\\x{D7FF}\\x{F900}-\\x{FDCF}\\x{FDF0}-\\x{FFEF}"_s;
    static const QString atom = u"[a-z0-9!#$%&'*+\\-/=?^_`{|}~"_s + wide + u"]+"_s;
    static const QString quoted = u"\"(?:[\\x{01}-\\x{08}\\x{0b}\\x{0c}\\x{0e}-\\x{1f}\\x{7f}\\x{21}\\x{23}-\\x{5b}\\x{5d}-\\x{7e} \\t"_s
        + wide + u"]|\\\\[\\x{01}-\\x{09}\\x{0b}\\x{0c}\\x{0d}-\\x{7f}"_s + wide + u"])*\""_s;
    static const QString alnum = u"[a-z0-9"_s + wide + u"]"_s;
    static const QString inner = u"[a-z0-9\\-._~"_s + wide + u"]*"_s;
    static const QString letter = u"[a-z"_s + wide + u"]"_s;
    // The first form covers a label of one character; the second keeps hyphens, dots and the like
    // away from both ends.
    static const QString label = u"(?:"_s + alnum + u"|"_s + alnum + inner + alnum + u")"_s;
    static const QString topLabel = u"(?:"_s + letter + u"|"_s + letter + inner + letter + u")"_s;
    static const QRegularExpression address(u"^(?:"_s + atom + u"(?:\\."_s + atom + u")*|"_s + quoted + u")@(?:"_s
                                            + label + u"\\.)+"_s + topLabel + u"$"_s);
    // The patterns list lower-case letters only, so the text must be lowered first.
    return address.match(text.toLower()).hasMatch();
}

bool isWebAddress(const QString &text)
{
    if (text.isEmpty() || text.size() > maximumUrlLength || text.startsWith(u"mailto:"_s, Qt::CaseInsensitive))
        return false;

    QString rest = text;
    // Without "://" the whole text is taken as starting at the host or user information.
    const qsizetype schemeEnd = rest.indexOf(u"://"_s);
    if (schemeEnd >= 0) {
        static const QStringList schemes{u"http"_s, u"https"_s, u"ftp"_s};
        if (!schemes.contains(rest.left(schemeEnd).toLower()))
            return false;
        rest = rest.mid(schemeEnd + 3);
    }

    // Fragment, query and path may hold anything but blanks.
    if (hasBlank(cutAt(rest, u'#')) || hasBlank(cutAt(rest, u'?')) || hasBlank(cutAt(rest, u'/')))
        return false;

    // The path, query and fragment are already cut off, so an '@' there is not taken for user
    // information: "example.com/@me" arrives here as "example.com".
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        if (hasBlank(rest.left(at)))
            return false;
        rest = rest.mid(at + 1);
    }
    return isHostAndPort(rest);
}

std::optional<int> wholeNumber(const QString &text)
{
    static const QRegularExpression integer(u"^[+-]?\\d+$"_s);
    const QString trimmed = text.trimmed();
    if (!integer.match(trimmed).hasMatch())
        return std::nullopt;
    bool fits = false;
    // The pattern sets no limit on length, so the flag catches overflow: "2147483648" matches but
    // returns nothing.
    const int value = trimmed.toInt(&fits);
    return fits ? std::optional<int>(value) : std::nullopt;
}

std::optional<QString> required(const QString &value)
{
    return value.trimmed().isEmpty() ? std::optional<QString>(requiredMessage) : std::nullopt;
}

std::optional<QString> numeric(const QString &value)
{
    // Text of blanks only is not empty, so it goes to isNumber and fails.
    return value.isEmpty() || isNumber(value) ? std::nullopt : std::optional<QString>(numericMessage);
}

std::optional<QString> email(const QString &value)
{
    return isEmailAddress(value) ? std::nullopt : std::optional<QString>(emailMessage);
}

std::optional<QString> url(const QString &value)
{
    // Empty text fails here, unlike in numeric.
    return isWebAddress(value) ? std::nullopt : std::optional<QString>(urlMessage);
}

} // namespace FormValidators
