#pragma once

#include "models/evidence_folder.h"
#include "services/failure_cause_rules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

// The history as the screens and commands that read it whole see it: one scan of the evidence
// folders, where every failed run carries its failure cause. Runs recorded before causes were
// kept get theirs from the last lines of their console, by the team's rules, without their
// record being rewritten.
namespace RunHistory {

struct Scan {
    QList<EvidenceFolder> folders;
    QStringList skipped;  // entries left out of the scan, one sentence each
    QString rulesWarning; // the failure-cause rules were damaged: the defaults were used
    FailureCauseRules rules;
};

// Raises PlatformError when the evidence root is a link or cannot be listed (see EvidenceScanner).
Scan scan(const QString &evidenceRoot, const QString &applicationDir);
// The same on a pool thread.
[[nodiscard]] QCoro::Task<Scan> scanInBackground(QString evidenceRoot, QString applicationDir);

// The folders with the cause of each failed run that was recorded without one.
QList<EvidenceFolder> withFailureCauses(QList<EvidenceFolder> folders, const FailureCauseRules &rules);

} // namespace RunHistory
