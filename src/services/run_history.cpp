/*
 * Scans the evidence root and gives failed runs that lack a cause one worked out from their
 * console, in memory only. scan() loads the rules, lists the folders and hands both to
 * withFailureCauses(); scanInBackground() runs that same work through BackgroundCall.
 */
#include "services/run_history.h"

#include "platform/background_call.h"
#include "services/evidence_scanner.h"
#include "services/run_records.h"

RunHistory::Scan RunHistory::scan(const QString &evidenceRoot, const QString &applicationDir)
{
    Scan result;
    FailureCauseRules::Loaded rules = FailureCauseRules::load(applicationDir);
    result.rules = std::move(rules.rules);
    result.rulesWarning = std::move(rules.warning);
    EvidenceScanner::EvidenceScan scanned = EvidenceScanner::scanRoot(evidenceRoot);
    result.folders = withFailureCauses(std::move(scanned.folders), result.rules);
    result.skipped = std::move(scanned.skipped);
    return result;
}

// The strings are taken by value because a coroutine can outlive its caller's arguments, and
// references to them would dangle.
QCoro::Task<RunHistory::Scan> RunHistory::scanInBackground(QString evidenceRoot, QString applicationDir)
{
    // GCC 12 mishandles a capturing lambda inside a co_await expression: it is named first.
    auto work = [evidenceRoot, applicationDir] { return scan(evidenceRoot, applicationDir); };
    co_return co_await BackgroundCall::run(std::move(work));
}

QList<EvidenceFolder> RunHistory::withFailureCauses(QList<EvidenceFolder> folders, const FailureCauseRules &rules)
{
    for (EvidenceFolder &folder : folders) {
        const std::optional<RunRecord> &record = folder.record();
        // A cause already recorded is kept, even where the current rules would name another.
        if (!record || record->status != ExecutionStatus::failed || record->failureCause)
            continue;
        // The cause goes into a copy of the record, and the folder is rebuilt around it with its
        // other values carried over.
        RunRecord named = *record;
        named.failureCause = rules.causeOf(record->exitCode, RunRecords::readConsoleTail(folder.path(), rules.consoleLines()));
        folder = EvidenceFolder(folder.path(), folder.scriptName(), folder.date(), folder.imageCount(), folder.totalSize(),
                                folder.imagePaths(), std::move(named));
    }
    return folders;
}
