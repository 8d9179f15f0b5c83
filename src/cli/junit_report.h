#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A JUnit XML report, the form that CI servers (GitLab among them) show as test results: one test
// suite, one test case per script, its console as system-out and every screenshot referenced as
// [[ATTACHMENT|<path>]]. A script run again after failing is one test case whose outcome is its
// last attempt's; the failed attempts before it are written the way Maven Surefire writes reruns:
// <flakyFailure>/<flakyError> when the last attempt passed, <rerunFailure>/<rerunError> when it did
// not, each with its message and, as its system-out, its evidence folder and console.
class JunitReport {
public:
    enum class Outcome { passed, failure, error, skipped };

    // One failed attempt before the last one.
    struct Attempt {
        Outcome outcome = Outcome::failure; // failure or error
        QString message;
        QString evidencePath;
        QStringList console;
    };

    struct TestCase {
        QString className;   // the script
        QString name;        // unique within the report
        double seconds = 0;
        Outcome outcome = Outcome::passed;
        QString message;     // why it did not pass
        QString failureType; // a failure's or error's `type`: the failure cause, when known
        QStringList console;
        QStringList attachments;
        QList<Attempt> failedAttempts; // oldest first

        // Passed after failing before: flaky.
        bool isFlaky() const { return outcome == Outcome::passed && !failedAttempts.isEmpty(); }
    };

    explicit JunitReport(QString suiteName) : m_suiteName(std::move(suiteName)) {}
    void add(TestCase testCase) { m_cases.append(std::move(testCase)); }

    // Makes the folder of a report to be written at `path` when it is missing, and proves that it
    // takes a new file, before anything runs whose results would be lost. Raises AppError with the
    // reason when the report could not be written there.
    static void prepareFolder(const QString &path);

    QByteArray toXml() const;
    // Written whole; raises PlatformError when the file cannot be written.
    void write(const QString &path) const;

private:
    QString m_suiteName;
    QList<TestCase> m_cases;
};
