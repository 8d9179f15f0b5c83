// labels: unit
#include "models/execution_instance.h"

#include <QRegularExpression>
#include <QTest>

namespace {
// The fixed defaults for id, creation time and evidence path let the tests below write their
// expected strings out in full. A test overrides just the part it varies, as shortDisplayName()
// does with the script name.
ExecutionInstance makeRecord(const QString &scriptName = QStringLiteral("boletoSencillo"),
                             const QDateTime &createdAt = QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7, 480)))
{
    return ExecutionInstance(QStringLiteral("3fa85f64"), scriptName, createdAt, ConfigModel::defaultConfig(),
                             QStringLiteral("/tmp/ws/evidencias/x"), ExecutionStatus::idle);
}
} // namespace

// Qt Test calls each private slot as one test function and pairs a slot named X_data with X, which
// then runs once per table row. The slots share no fields, so they can run in any order or alone.
class TestExecutionInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idsAreEightLowerCaseHexDigits()
    {
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}$"));
        const QString first = ExecutionInstance::generateId();
        QVERIFY(form.match(first).hasMatch());
        // Two successive calls must differ. Comparing one pair catches an id that is constant, but
        // it says nothing about how rarely ids repeat.
        QVERIFY(first != ExecutionInstance::generateId());
    }

    void evidencePath_data()
    {
        QTest::addColumn<QString>("scriptName");
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<int>("flavor");
        QTest::addColumn<QString>("expected");
        // The flavor travels through the table as an int and is cast back in evidencePath(), so
        // the column type must stay int on both sides; QFETCH aborts on a type mismatch.
        const int windows = int(PlatformFlavor::windows);
        const int unix = int(PlatformFlavor::unix);
        // One separator style in the whole path: Windows' below a Windows workspace.
        QTest::newRow("windows workspace")
            << "boletoSencillo" << "C:\\QA\\workspace" << windows
            << "C:\\QA\\workspace\\evidencias\\boletosencillo_2025-03-04_09-05-07_3fa85f64";
        QTest::newRow("unix workspace") << "boletoSencillo" << "/srv/qa/workspace" << unix
                                        << "/srv/qa/workspace/evidencias/boletosencillo_2025-03-04_09-05-07_3fa85f64";
        // The extension is matched by case before the name is lower-cased: "Boleto.TS" does not
        // end in ".ts", so it survives and becomes "boleto.ts". Lower-casing first would give
        // "boleto".
        QTest::newRow("upper-case extension stays") << "Boleto.TS" << "/ws" << unix << "/ws/evidencias/boleto.ts_2025-03-04_09-05-07_3fa85f64";
        QTest::newRow("both extensions removed") << "a.ts.js" << "/ws" << unix << "/ws/evidencias/a_2025-03-04_09-05-07_3fa85f64";
    }

    void evidencePath()
    {
        QFETCH(QString, scriptName);
        QFETCH(QString, workspace);
        QFETCH(int, flavor);
        QFETCH(QString, expected);
        // With 999 ms the expected name still says 09-05-07, so the fraction is dropped and not
        // rounded up to 08.
        const QDateTime createdAt(QDate(2025, 3, 4), QTime(9, 5, 7, 999));
        QCOMPARE(ExecutionInstance::generateEvidencePath(QStringLiteral("3fa85f64"), scriptName, createdAt, workspace,
                                                         PlatformFlavor(flavor)),
                 expected);
    }

    void shortDisplayName_data()
    {
        QTest::addColumn<QString>("scriptName");
        QTest::addColumn<QString>("expected");
        // Names longer than twelve characters are cut to twelve and get three dots: the 14
        // characters of "boletoSencillo" become "boletoSencil...". The next two rows hold the
        // boundary, where 12 stays whole and 13 is cut.
        QTest::newRow("long") << "boletoSencillo" << "boletoSencil... 09:05";
        QTest::newRow("exactly twelve") << "boletoRedond" << "boletoRedond 09:05";
        QTest::newRow("thirteen") << "boletoAbierto" << "boletoAbiert... 09:05";
    }

    void shortDisplayName()
    {
        QFETCH(QString, scriptName);
        QFETCH(QString, expected);
        QCOMPARE(makeRecord(scriptName).shortDisplayName(), expected);
    }

    void logLinesAreStamped()
    {
        QCOMPARE(ExecutionInstance::stampLogLine(QStringLiteral("✓ Validación completada"),
                                                 QDateTime(QDate(2025, 1, 1), QTime(14, 3, 27, 900))),
                 QStringLiteral("[14:03:27] ✓ Validación completada"));
        ExecutionInstance record = makeRecord();
        record.addLog(QStringLiteral("línea\ncon salto"));
        // A message with a line break stays one entry with one stamp; splitting it would give a
        // size of 2 here.
        QCOMPARE(record.log().size(), 1);
        // addLog() takes the time from the clock, so only the shape of the stamp can be compared,
        // not its value.
        QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] línea\ncon salto$")).match(record.log().line(0)).hasMatch());
    }

    void statusTransitions()
    {
        ExecutionInstance record = makeRecord();
        QVERIFY(!record.durationMs());
        QVERIFY(record.toJson()["duration"].is_null());

        record.markAsStarted();
        QCOMPARE(record.status(), ExecutionStatus::running);
        QVERIFY(record.startTime() && !record.endTime());
        // Passing the end of the measurement in keeps the clock out of the test. 59,900 ms come
        // back unchanged from durationMs(), while the JSON holds whole seconds, cut down to 59.
        const QDateTime later = record.startTime()->addMSecs(59'900);
        QCOMPARE(*record.durationMs(later), qint64(59'900)); // a running record is measured up to now
        QVERIFY(record.toJson(later)["duration"] == 59);

        record.incrementScreenshots();
        record.markAsCancelled();
        record.markAsFailed(QStringLiteral("Timeout de ejecución")); // the latest mark wins
        QCOMPARE(record.status(), ExecutionStatus::failed);
        QCOMPARE(record.errorMessage().value(), QStringLiteral("Timeout de ejecución"));
        QVERIFY(record.endTime());

        // Starting again clears the end time and the error of the previous run but keeps the
        // screenshot count, which stays at 1.
        record.markAsStarted();
        QVERIFY(!record.endTime() && !record.errorMessage());
        QCOMPARE(record.screenshotCount(), 1);
        record.markAsCompleted();
        QCOMPARE(executionStatusName(record.status()), QStringLiteral("completed"));
    }

    void copyWithSharesTheLog()
    {
        ExecutionInstance original = makeRecord();
        ConfigModel changed = ConfigModel::defaultConfig();
        changed.search.origin = QStringLiteral("Otro");
        ExecutionInstance copy = original.copyWith(changed);
        QCOMPARE(copy.config().search.origin, QStringLiteral("Otro"));
        QCOMPARE(original.config().search.origin, QStringLiteral("Tapo"));
        QCOMPARE(copy.executionId(), original.executionId());
        // One line is added through each object and both then count 2, so the log is shared, while
        // the configurations compared above are separate. Code that adds to a copy's log therefore
        // changes the original's too.
        copy.addLog(QStringLiteral("uno"));
        original.addLog(QStringLiteral("dos"));
        QCOMPARE(copy.log().size(), 2);
        QCOMPARE(original.log().size(), 2);
    }

    void jsonKeysInOrder()
    {
        ExecutionInstance record = makeRecord();
        const OrderedJson json = record.toJson();
        QStringList keys;
        // The keys are collected by iteration because their order is part of the format; looking
        // them up by name would not notice a reordering.
        for (auto it = json.begin(); it != json.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"executionId", "scriptName", "createdAt", "startTime", "endTime", "status",
                                    "config", "evidencePath", "screenshotCount", "errorMessage", "duration"}));
        // The fraction is written with six digits, so the 480 ms of the record appear as 480000.
        QCOMPARE(json["createdAt"].get<std::string>(), "2025-03-04T09:05:07.480000");
        QCOMPARE(json["status"].get<std::string>(), "idle");
        QVERIFY(json["startTime"].is_null() && json["errorMessage"].is_null());
        QVERIFY(json["config"] == ConfigModel::defaultConfig().toJson());
    }
};

// This main creates a QCoreApplication, so the test runs without a display; it would not do for
// code that needs widgets.
QTEST_GUILESS_MAIN(TestExecutionInstance)
#include "tst_execution_instance.moc"
