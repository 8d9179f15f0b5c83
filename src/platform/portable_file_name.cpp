/*
 * Turns free text into a file name in a fixed order of steps: compose, replace refused characters,
 * trim the ends, guard device names, cut to length. The order matters, because each later step
 * works on the text that the earlier ones have left.
 */
#include "platform/portable_file_name.h"

#include <QStringList>

namespace {

bool isForbidden(QChar character)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    return character.unicode() < 0x20 || character.unicode() == 0x7f || forbidden.contains(character);
}

bool isTrimmed(QChar character)
{
    return character == u'.' || character.isSpace();
}

QString trimmedOfDotsAndBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool PortableFileName::isReservedOnWindows(const QString &fileName)
{
    // Windows looks at the part before the first dot, blanks at its end ignored ("NUL .txt" is NUL).
    QString base = fileName.section(u'.', 0, 0);
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    base = base.toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    // COM and LPT with one digit, the superscript digits included.
    static const QString portDigits = QStringLiteral("0123456789¹²³");
    // "com1" matches once in capitals; "COM10" has five units and is an ordinary name.
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
        && portDigits.contains(base.at(3));
}

QString PortableFileName::fromName(const QString &name)
{
    QString safe = name.normalized(QString::NormalizationForm_C);
    for (QChar &character : safe) {
        if (isForbidden(character))
            character = u'_';
    }
    // Trimming comes before the device check, so " nul" is seen as "nul" and becomes "_nul".
    safe = trimmedOfDotsAndBlanks(safe);
    if (isReservedOnWindows(safe))
        safe.prepend(u'_');
    if (safe.size() > maxLength) {
        qsizetype length = maxLength;
        // A high surrogate at index 63 has its other half at 64, outside the cut, so the pair is
        // dropped whole and 63 units remain.
        if (safe.at(length - 1).isHighSurrogate())
            --length;
        // The cut can leave a blank or a dot at the new end.
        safe = trimmedOfDotsAndBlanks(safe.left(length));
    }
    // A name such as "..." has been trimmed to nothing by now.
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}
