/*
 * Builds sets of script results from evidence folders or JUnit XML and works out what changed
 * between two of them. Both readers reduce their input to one result per key, a later occurrence
 * replacing the earlier one, and compare() matches two such sets by key and sorts the differences
 * into four lists. Keys are matched without regard to case, so a set from folders can also be
 * compared with one from this program's own reports. For the history, previousRunOf() picks the
 * earlier folder, and changeText() puts both folders through fromFolders() and compare() to make
 * one sentence.
 */
#include "services/run_comparison.h"

#include "platform/errors.h"
#include "services/evidence_scanner.h"
#include "services/run_trends.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Outcome = RunComparison::Result::Outcome;

// The suite this program's `run` writes.
const QString ownSuiteName = u"sendaluz-bot run"_s;

// Statuses other than completed and failed become skipped, which in the later set keeps a script
// out of every list that compare() makes.
Outcome outcomeOf(ExecutionStatus status)
{
    switch (status) {
    case ExecutionStatus::completed:
        return Outcome::passed;
    case ExecutionStatus::failed:
        return Outcome::failed;
    default:
        return Outcome::skipped;
    }
}

// Keys that differ only in case count as equal here, so the stable sorts in compare() leave them
// in the order they were found.
bool lessByKey(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

RunComparison::ResultSet RunComparison::fromFolders(const QList<EvidenceFolder> &folders, const QString &label)
{
    ResultSet set{label, {}};
    // Maps a case-folded key to its position in set.results. The positions stay valid because
    // results are only appended or overwritten in place.
    QHash<QString, qsizetype> indexOfKey;
    // Oldest first: a later run of a script replaces the earlier one.
    for (const RunTrends::TrendRun &run : RunTrends::runsOf(folders)) {
        const QString key = RunTrends::keyOf(run);
        Result result{key, outcomeOf(run.status), run.durationMs, run.failureCause, run.folderPath};
        const auto known = indexOfKey.constFind(key.toCaseFolded());
        if (known != indexOfKey.cend()) {
            set.results[*known] = result;
        } else {
            indexOfKey.insert(key.toCaseFolded(), set.results.size());
            set.results.append(result);
        }
    }
    return set;
}

QList<EvidenceFolder> RunComparison::foldersOfDay(const QList<EvidenceFolder> &folders, const QDate &day)
{
    QList<EvidenceFolder> ofDay;
    for (const EvidenceFolder &folder : folders) {
        const std::optional<RunRecord> &record = folder.record();
        // The recorded start decides the day. Without a record or a valid start the folder's own
        // date stands in, so such a folder can still be matched to a day.
        const QDateTime at = record && record->startedAt.isValid() ? record->startedAt : folder.date();
        if (at.date() == day)
            ofDay.append(folder);
    }
    return ofDay;
}

// For other tools' reports, class and name are joined unless the class is empty or repeats the
// name: class "Pagos" with case "alta" gives "Pagos / alta", while "alta" with "alta" gives just
// "alta".
QString RunComparison::junitKey(const QString &suiteName, const QString &className, const QString &name)
{
    if (suiteName != ownSuiteName)
        return className.isEmpty() || className == name ? name : className + u" / "_s + name;
    // This program's cases: the script as the class; the name is its display name, perhaps its
    // profile in brackets, and the execution id in brackets.
    static const QRegularExpression executionId(u"\\s*\\[[0-9a-f]{8}\\]$"_s);
    static const QRegularExpression profile(u"\\s*\\[([^\\[\\]]+)\\]$"_s);
    QString rest = name;
    // The id has to go first: both patterns match only at the end of the text, and an id in
    // brackets would also fit the profile pattern. "Alta [ventas] [0a1b2c3d]" becomes "Alta
    // [ventas]" and yields the profile "ventas"; "Alta [0a1b2c3d]" becomes "Alta" and yields none.
    rest.remove(executionId);
    const QRegularExpressionMatch found = profile.match(rest);
    // The display name takes no part in the key. Script and profile go through RunTrends::keyOf,
    // as in fromFolders(), so that report cases and folder runs of one script meet.
    return RunTrends::keyOf(className, found.hasMatch() ? found.captured(1) : QString());
}

// Reads the report in one forward pass: the start of a testcase opens `current`, its child
// elements adjust the outcome, and its end stores it. The set is returned only after the whole
// text has parsed, so XML that breaks off halfway raises FormatError instead of giving a partial
// set.
RunComparison::ResultSet RunComparison::fromJunit(QIODevice &device, const QString &label)
{
    ResultSet set{label, {}};
    QHash<QString, qsizetype> indexOfKey;
    QXmlStreamReader xml(&device);
    QStringList suites; // the suite of each level of nesting
    // Empty between cases, so a failure or skipped element outside a testcase is ignored.
    std::optional<Result> current;
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (!sawRoot) {
                sawRoot = true;
                if (name != u"testsuites" && name != u"testsuite")
                    throw FormatError(u"%1 no es un informe JUnit: su elemento raíz es <%2>"_s.arg(label, name.toString()));
            }
            if (name == u"testsuite") {
                // Pushed even when the suite has no name, so that each closing testsuite removes
                // its own entry and a case sees its innermost suite.
                suites.append(xml.attributes().value(u"name"_s).toString());
            } else if (name == u"testcase") {
                const QString className = xml.attributes().value(u"classname"_s).toString();
                const QString caseName = xml.attributes().value(u"name"_s).toString();
                Result result;
                result.key = junitKey(suites.isEmpty() ? QString() : suites.constLast(), className, caseName);
                bool isNumber = false;
                const double seconds = xml.attributes().value(u"time"_s).toDouble(&isNumber);
                // A missing, unreadable or negative time leaves durationMs empty, which keeps the
                // case out of the duration comparison. A time of "2.5" gives 2500.
                if (isNumber && seconds >= 0)
                    result.durationMs = qRound64(seconds * 1000);
                current = result;
            } else if (current && (name == u"failure" || name == u"error")) {
                // A failure outweighs a skip in either order: this overwrites an earlier skipped,
                // and the branch below leaves a failed case alone. With several failure or error
                // elements, the last one's type remains as the cause.
                current->outcome = Outcome::failed;
                current->failureCause = xml.attributes().value(u"type"_s).toString();
            } else if (current && name == u"skipped" && current->outcome != Outcome::failed) {
                current->outcome = Outcome::skipped;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"testsuite" && !suites.isEmpty()) {
                suites.removeLast();
            } else if (xml.name() == u"testcase" && current) {
                const QString folded = current->key.toCaseFolded();
                const auto known = indexOfKey.constFind(folded);
                if (known != indexOfKey.cend()) {
                    set.results[*known] = *current;
                } else {
                    indexOfKey.insert(folded, set.results.size());
                    set.results.append(*current);
                }
                current.reset();
            }
        }
    }
    // atEnd() is also true after a parse error, so the loop ends either way and the error has to
    // be looked for here.
    if (xml.hasError())
        throw FormatError(u"%1 no es XML válido (línea %2): %3"_s.arg(label).arg(xml.lineNumber()).arg(xml.errorString()));
    if (!sawRoot)
        throw FormatError(u"%1 está vacío"_s.arg(label));
    return set;
}

RunComparison::Comparison RunComparison::compare(const ResultSet &before, const ResultSet &after)
{
    // Holds pointers into before.results, so that list must not change while the table is in use.
    QHash<QString, const Result *> earlier;
    for (const Result &result : before.results)
        earlier.insert(result.key.toCaseFolded(), &result);
    Comparison comparison;
    // Only the later set is walked: a script found just in the earlier set, or skipped in the
    // later one, lands in no list.
    for (const Result &later : after.results) {
        // Null when the script has no earlier result. It can then be a new failure, but neither a
        // fix nor a length change.
        const Result *was = earlier.value(later.key.toCaseFolded());
        const bool failedBefore = was && was->outcome == Outcome::failed;
        const QString beforeSource = was ? was->source : QString();
        if (later.outcome == Outcome::failed) {
            Entry entry{later.key, later.failureCause, beforeSource, later.source};
            (failedBefore ? comparison.stillFailing : comparison.newFailures).append(entry);
        } else if (later.outcome == Outcome::passed && failedBefore) {
            comparison.fixed.append({later.key, was->failureCause, beforeSource, later.source});
        } else if (later.outcome == Outcome::passed && was && was->outcome == Outcome::passed && was->durationMs
                   && later.durationMs && *was->durationMs > 0) {
            // The earlier length is the divisor, hence the test for more than zero. From 10000 to
            // 13000 ms the change is 0.3, listed as 30; from 10000 to 12000 it is 0.2, which does
            // not exceed the limit and is left out.
            const double change = double(*later.durationMs - *was->durationMs) / double(*was->durationMs);
            if (qAbs(change) > durationChangeLimit)
                comparison.durationChanges.append({later.key, *was->durationMs, *later.durationMs, int(qRound(change * 100))});
        }
    }
    const auto byKey = [](const auto &a, const auto &b) { return lessByKey(a.key, b.key); };
    std::stable_sort(comparison.newFailures.begin(), comparison.newFailures.end(), byKey);
    std::stable_sort(comparison.fixed.begin(), comparison.fixed.end(), byKey);
    std::stable_sort(comparison.stillFailing.begin(), comparison.stillFailing.end(), byKey);
    std::stable_sort(comparison.durationChanges.begin(), comparison.durationChanges.end(), byKey);
    return comparison;
}

std::optional<EvidenceFolder> RunComparison::previousRunOf(const QList<EvidenceFolder> &folders, const EvidenceFolder &folder)
{
    // Putting the folder through runsOf() gives it a key, time and path of the same form as the
    // runs it is measured against.
    const QList<RunTrends::TrendRun> own = RunTrends::runsOf({folder});
    if (own.isEmpty())
        return std::nullopt;
    const RunTrends::TrendRun &run = own.constFirst();
    std::optional<RunTrends::TrendRun> previous;
    for (const RunTrends::TrendRun &other : RunTrends::runsOf(folders)) {
        // The time must be strictly earlier, so another run with the same time is passed over too.
        if (other.folderPath == run.folderPath || other.at >= run.at
            || RunTrends::keyOf(other).compare(RunTrends::keyOf(run), Qt::CaseInsensitive) != 0)
            continue;
        previous = other; // oldest first: the last one kept is the latest before
    }
    if (!previous)
        return std::nullopt;
    // The trend run found is not a folder, so its path leads back to the one in the caller's list.
    for (const EvidenceFolder &candidate : folders) {
        if (candidate.path() == previous->folderPath)
            return candidate;
    }
    return std::nullopt;
}

QString RunComparison::changeText(const EvidenceFolder &previous, const EvidenceFolder &folder)
{
    const QString when = previous.record() && previous.record()->startedAt.isValid()
        ? previous.record()->startedAt.toString(u"dd/MM/yyyy HH:mm"_s)
        : previous.date().toString(u"dd/MM/yyyy HH:mm"_s);
    // Each set holds at most one result, so at most one of the four lists gets an entry, and the
    // order of the tests below does not matter.
    const Comparison comparison = compare(fromFolders({previous}, when), fromFolders({folder}, {}));
    const auto withCause = [](const QString &text, const QString &cause) {
        return cause.isEmpty() ? text : u"%1: %2"_s.arg(text, cause);
    };
    QString text;
    if (!comparison.newFailures.isEmpty())
        text = withCause(u"Nuevo fallo respecto a la anterior (%1)"_s.arg(when), comparison.newFailures.constFirst().failureCause);
    else if (!comparison.fixed.isEmpty())
        text = withCause(u"Arreglado: la anterior (%1) había fallado"_s.arg(when), comparison.fixed.constFirst().failureCause);
    else if (!comparison.stillFailing.isEmpty())
        text = withCause(u"Sigue fallando como la anterior (%1)"_s.arg(when), comparison.stillFailing.constFirst().failureCause);
    else
        text = u"Mismo resultado que la anterior (%1)"_s.arg(when);
    // A length change needs two passed runs, so this only ever extends the "same result" sentence.
    // From 60000 to 90000 ms it shows +50; from 60000 to 30000 it shows -50, where the minus sign
    // comes with the number itself.
    if (!comparison.durationChanges.isEmpty()) {
        const DurationChange &change = comparison.durationChanges.constFirst();
        text += u"; duración %1 → %2 (%3%4 %)"_s.arg(EvidenceScanner::formatDuration(change.beforeMs),
                                                      EvidenceScanner::formatDuration(change.afterMs),
                                                      change.changePercent > 0 ? u"+"_s : QString())
                    .arg(change.changePercent);
    }
    return text;
}
