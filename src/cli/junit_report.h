#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A JUnit XML report, the form that CI servers (GitLab among them) show as test results: one test
// suite, one test case per execution, its console as system-out and every screenshot referenced
// as [[ATTACHMENT|<path>]].
class JunitReport {
public:
    enum class Outcome { passed, failure, error, skipped };

    struct TestCase {
        QString className;   // the script
        QString name;        // unique within the report
        double seconds = 0;
        Outcome outcome = Outcome::passed;
        QString message;     // why it did not pass
        QStringList console;
        QStringList attachments;
    };

    explicit JunitReport(QString suiteName) : m_suiteName(std::move(suiteName)) {}
    void add(TestCase testCase) { m_cases.append(std::move(testCase)); }

    QByteArray toXml() const;
    // Written whole; raises PlatformError when the file cannot be written.
    void write(const QString &path) const;

private:
    QString m_suiteName;
    QList<TestCase> m_cases;
};
