/*
 * Turns collected test cases into one JUnit XML document and writes it to a file. prepareFolder()
 * is meant to be called before the tests run, add() after each result, and write() at the end,
 * which builds the bytes with toXml(). The suite's totals are computed from the cases first,
 * because the stream writer takes attributes only before an element's content. Messages and
 * console text pass through xmlSafe() on the way.
 */
#include "cli/junit_report.h"

#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

int countOf(const QList<JunitReport::TestCase> &cases, JunitReport::Outcome outcome)
{
    return int(std::count_if(cases.begin(), cases.end(), [&](const auto &testCase) { return testCase.outcome == outcome; }));
}

// Fixed notation with three decimals and a dot whatever the locale: 1.5 becomes "1.500".
QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

// XML 1.0 cannot carry most control characters, which a script's console may print.
QString xmlSafe(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Replaced one for one, so the length stays the same: an escape character before "[31m"
        // becomes U+FFFD and "[31m" remains. Tab, line feed and carriage return are allowed and
        // kept.
        safe.append(code < 0x20 && code != u'\t' && code != u'\n' && code != u'\r' ? QChar(u'\uFFFD') : c);
    }
    return safe;
}

void writeOutcome(QXmlStreamWriter &xml, const JunitReport::TestCase &testCase)
{
    // Indexed by the numeric value of Outcome, so the order must match the enum: passed, failure,
    // error, skipped. A passed case has no element and writes nothing.
    static const char *const elements[] = {nullptr, "failure", "error", "skipped"};
    const char *element = elements[int(testCase.outcome)];
    if (!element)
        return;
    xml.writeStartElement(QString::fromLatin1(element));
    xml.writeAttribute(QStringLiteral("message"), xmlSafe(testCase.message));
    // A skipped case gets no type, and neither does a failure whose cause is unknown.
    if (testCase.outcome != JunitReport::Outcome::skipped && !testCase.failureType.isEmpty())
        xml.writeAttribute(QStringLiteral("type"), xmlSafe(testCase.failureType));
    xml.writeEndElement();
}

void writeFailedAttempts(QXmlStreamWriter &xml, const JunitReport::TestCase &testCase)
{
    // The prefix depends on the last attempt and the suffix on each earlier one. An error followed
    // by a pass gives flakyError; a failure followed by another failure gives rerunFailure.
    const bool flaky = testCase.outcome == JunitReport::Outcome::passed;
    for (const JunitReport::Attempt &attempt : testCase.failedAttempts) {
        const bool error = attempt.outcome == JunitReport::Outcome::error;
        xml.writeStartElement(flaky ? (error ? QStringLiteral("flakyError") : QStringLiteral("flakyFailure"))
                                    : (error ? QStringLiteral("rerunError") : QStringLiteral("rerunFailure")));
        xml.writeAttribute(QStringLiteral("message"), xmlSafe(attempt.message));
        xml.writeAttribute(QStringLiteral("type"), error ? QStringLiteral("error") : QStringLiteral("failure"));
        // The evidence folder comes first, so it is present even when the console is empty.
        const QStringList out = QStringList{QStringLiteral("Evidencias: ") + attempt.evidencePath} + attempt.console;
        xml.writeTextElement(QStringLiteral("system-out"), xmlSafe(out.join(u'\n')));
        xml.writeEndElement();
    }
}

} // namespace

QByteArray JunitReport::toXml() const
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    double total = 0;
    // Adds the seconds of each case: 1.5 and 2.25 give "3.750" in the suite's time.
    for (const TestCase &testCase : m_cases)
        total += testCase.seconds;
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), m_suiteName);
    // A script that was run again counts once, since its earlier attempts are held inside its
    // case.
    xml.writeAttribute(QStringLiteral("tests"), QString::number(m_cases.size()));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(countOf(m_cases, Outcome::failure)));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(countOf(m_cases, Outcome::error)));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(countOf(m_cases, Outcome::skipped)));
    // Flaky cases have passed, so they add to flakes and not to failures or errors.
    const auto flakes = std::count_if(m_cases.begin(), m_cases.end(), [](const TestCase &testCase) { return testCase.isFlaky(); });
    xml.writeAttribute(QStringLiteral("flakes"), QString::number(flakes));
    xml.writeAttribute(QStringLiteral("time"), seconds(total));
    xml.writeAttribute(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    for (const TestCase &testCase : m_cases) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("classname"), testCase.className);
        xml.writeAttribute(QStringLiteral("name"), testCase.name);
        xml.writeAttribute(QStringLiteral("time"), seconds(testCase.seconds));
        writeOutcome(xml, testCase);
        writeFailedAttempts(xml, testCase);
        // A copy, because the attachment lines are added to it and toXml() must leave the case
        // unchanged.
        QStringList out = testCase.console;
        for (const QString &path : testCase.attachments)
            out.append(QStringLiteral("[[ATTACHMENT|%1]]").arg(path));
        xml.writeTextElement(QStringLiteral("system-out"), xmlSafe(out.join(u'\n')));
        xml.writeEndElement();
    }
    // Closes testsuite, and the next call testsuites.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

void JunitReport::prepareFolder(const QString &path)
{
    if (path.isEmpty())
        throw AppError(QStringLiteral("falta la ruta del archivo"));
    const QFileInfo report(path);
    // An existing file at the path is accepted; only a folder of that name is refused.
    if (report.isDir())
        throw AppError(QStringLiteral("es una carpeta"));
    // A relative path is resolved against the current directory: "out/report.xml" gives the
    // absolute path of "out".
    const QString folder = report.absolutePath();
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("no se pudo crear la carpeta ") + QDir::toNativeSeparators(folder));
    // Creating a real file tests the folder itself. The X's become a unique name, so no existing
    // file is touched, and the probe is removed when it goes out of scope, also when an exception
    // leaves.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".junit-XXXXXX")));
    if (!probe.open())
        throw AppError(QStringLiteral("no se puede escribir en la carpeta %1 (%2)")
                           .arg(QDir::toNativeSeparators(folder), probe.errorString()));
}

void JunitReport::write(const QString &path) const
{
    // The document is complete in memory before the file is touched.
    FileIo::writeAll(path, toXml());
}
