/*
 * Writes text to the standard streams as UTF-8 and escapes fields for tab-separated rows. Each
 * call builds its whole output, line breaks included, before a single `fwrite`, then flushes, so a
 * reader on a pipe sees it at once.
 */
#include "cli/cli_output.h"

#include <cstdio>

namespace {
void writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void CliOutput::out(const QString &line)
{
    writeLine(stdout, line);
}

void CliOutput::outLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void CliOutput::err(const QString &line)
{
    writeLine(stderr, line);
}

QString CliOutput::tabField(const QString &text)
{
    QString field;
    field.reserve(text.size());
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit == u'\t')
            field += QStringLiteral("\\t");
        else if (unit == u'\n')
            field += QStringLiteral("\\n");
        else if (unit == u'\r')
            field += QStringLiteral("\\r");
        else if (unit < 0x20 || unit == 0x7f)
            field += QStringLiteral("\\x%1").arg(unit, 2, 16, QLatin1Char('0'));
        else
            field += character;
    }
    return field;
}
