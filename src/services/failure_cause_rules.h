#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Why a failed run failed, in the team's words: rules over the run's exit code and the last lines
// of its console, kept as causas_fallo.json in the application folder (a clone replaces the
// workspace, not the team's rules). The first rule whose every condition holds names the cause;
// when none does, the cause is "Error del script".
//
// A rule holds a cause and at least one condition: `exitCodes` (the run ended with one of them)
// and `texts` (one of them occurs in the console's last lines, compared without regard to case).
// Texts are plain text, not patterns, so that anyone on the team can edit them safely.
class FailureCauseRules {
public:
    struct Rule {
        QString cause;
        QList<int> exitCodes; // empty: any exit code, none included
        QStringList texts;    // empty: whatever the console says
        bool operator==(const Rule &) const = default;
    };

    static QString fileName() { return QStringLiteral("causas_fallo.json"); }
    static QString fallbackCause() { return QStringLiteral("Error del script"); }
    static constexpr int defaultConsoleLines = 40;
    static constexpr int maxConsoleLines = 1000;

    // The rules a new application folder gets: timeouts, elements not found, refused payments,
    // a site that does not answer.
    static FailureCauseRules defaults();

    // Raises FormatError naming what is wrong: a rule without a cause or without any condition,
    // a key of the wrong type.
    static FailureCauseRules fromFileText(const QByteArray &text);
    QByteArray toFileText() const;

    // The rules of an application folder. A missing file is written with the defaults; a file that
    // cannot be read or is damaged gives `warning` (one sentence for the user) and the defaults,
    // and is left as it is for the team to mend.
    struct Loaded;
    static Loaded load(const QString &applicationDir);
    static QString filePath(const QString &applicationDir);

    // The cause of a run that failed with this exit code (none: timed out or never started) and
    // these console lines, the last `consoleLines()` of which are looked at.
    QString causeOf(std::optional<int> exitCode, const QStringList &consoleLines) const;
    int consoleLines() const { return m_consoleLines; }
    const QList<Rule> &rules() const { return m_rules; }
    // Every cause the rules can give, in rule order, the fallback last, each once.
    QStringList causes() const;

    bool operator==(const FailureCauseRules &) const = default;

private:
    QList<Rule> m_rules;
    int m_consoleLines = defaultConsoleLines;
};

struct FailureCauseRules::Loaded {
    FailureCauseRules rules;
    QString warning;
};
