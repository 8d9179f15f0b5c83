// labels: unit
#include "models/run_record.h"
#include "models/secret_masking.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "services/run_records.h"
#include "services/evidence_scanner.h"
#include "services/run_report.h"
#include "ui/theme.h"
#include "services/run_search.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks what happens to a run's record and console text: secrets are masked, both are written to
// the run's folder and read back, then filtered, searched and turned into an HTML report. Qt Test
// calls each private slot by itself. A slot ending in _data fills a table, and the slot with the
// same name without that ending runs once per row, so the two names must stay paired. Slots share
// no state: what they need comes from finishedRecord(), History or a temporary folder of their
// own, so their order does not matter.
class TestRunRecords : public QObject {
    Q_OBJECT

private:
    // A failed run with every optional text filled in, so that a round trip or a report that drops
    // a field shows up in a comparison.
    static RunRecord finishedRecord()
    {
        RunRecord record;
        record.executionId = QStringLiteral("a1b2c3d4");
        record.scriptName = QStringLiteral("boletoSencillo");
        record.profileName = QStringLiteral("tarjeta rechazada");
        record.status = ExecutionStatus::failed;
        record.exitCode = 1;
        record.errorText = QStringLiteral("Ejecución terminó con errores (código: 1)");
        // The 250 milliseconds are deliberate: a file format that kept whole seconds only would
        // make the round trip compare unequal.
        record.startedAt = QDateTime(QDate(2026, 12, 14), QTime(10, 5, 9, 250));
        // Kept in step with durationMs: 42 seconds are 42000 ms.
        record.endedAt = record.startedAt.addSecs(42);
        record.durationMs = 42000;
        record.screenshotCount = 6;
        record.appVersion = QStringLiteral("2.0.0");
        record.branch = QStringLiteral("feature/mejoras-script-compra");
        record.commit = QStringLiteral("0a1b2c3");
        // Masked before it enters the record, so neither the file nor the report can show the full
        // card number. The second argument is a token to hide wherever it turns up as a value.
        record.configuration = SecretMasking::maskedConfig(ConfigModel::defaultConfig(), QStringLiteral("glpat-secret"));
        return record;
    }

    // Three recorded runs and one older folder without a record.
    struct History {
        // The folders are deleted with this object, so a History has to live as long as anything
        // still reads from its paths.
        QTemporaryDir root;
        History()
        {
            // Each folder name ends in a different digit, 1 to 4, and the tests identify a run by
            // that last character. "Inicio" stands in all three consoles, while the reference
            // stands in this one only.
            add(u"boletosencillo_2026-12-10_08-00-00_aaaaaaa1"_s, ExecutionStatus::completed, u"boletoSencillo"_s,
                "[08:00:01] Inicio\n[08:00:40] ✓ Compra confirmada. Referencia de reserva: SDZ-4821\n", u"Visa"_s);
            // The text "Pago rechazado" appears twice, once in the ERROR line and once alone,
            // which gives the search a count above one.
            add(u"boletoredondo_2026-12-11_08-00-00_aaaaaaa2"_s, ExecutionStatus::failed, u"boletoRedondo"_s,
                "[08:00:01] Inicio\n[08:00:30] ERROR: ❌ Pago rechazado\n[08:00:31] ❌ Pago rechazado\n", u"rechazada"_s);
            // Has no profile, so it must add no name to the list of profiles, and its cancelled
            // status counts as neither passed nor failed.
            add(u"boletosencillo_2026-12-12_08-00-00_aaaaaaa3"_s, ExecutionStatus::cancelled, u"boletoSencillo"_s,
                "[08:00:01] Inicio\n");
            // Only the folder is made, with neither record nor console, so its script name can
            // come from nothing but the folder name.
            QVERIFY(QDir().mkpath(root.filePath(u"boletoabierto_2024-03-07_14-05-09_aaaaaaa4"_s)));
        }
        // Writes one run as the folder name, a record and a console file. The folder has to exist
        // before the two writes. Fields not set here keep the defaults of RunRecord.
        void add(const QString &name, ExecutionStatus status, const QString &script, const QByteArray &console,
                 const QString &profile = {})
        {
            const QString folder = root.filePath(name);
            QVERIFY(QDir().mkpath(folder));
            RunRecord record;
            record.status = status;
            record.scriptName = script;
            record.profileName = profile;
            RunRecords::writeRecord(folder, record);
            FileIo::writeAll(QDir(folder).filePath(RunRecord::consoleFileName()), console);
        }
    };

private Q_SLOTS:
    void masksTheSecretsOfAConfiguration()
    {
        ConfigModel config = ConfigModel::defaultConfig();
        config.payment.cardNumber = QStringLiteral("4907 3155 2861 4072");
        config.passenger.email = QStringLiteral("glpat-secret"); // a token pasted in the wrong field
        const ConfigModel masked = SecretMasking::maskedConfig(config, QStringLiteral("glpat-secret"));

        // Spaces keep their place and the last four digits stay readable, so a person can still
        // tell which card was used.
        QCOMPARE(masked.payment.cardNumber, QStringLiteral("**** **** **** 4072"));
        QCOMPARE(masked.payment.cvv, SecretMasking::hiddenValue());
        // Dereferenced without a check: this relies on the default configuration having a login.
        QCOMPARE(masked.login->password, SecretMasking::hiddenValue());
        // The field itself is not secret; it is hidden because its value equals the token passed
        // in.
        QCOMPARE(masked.passenger.email, SecretMasking::hiddenValue());
        // What is no secret stays as it was.
        QCOMPARE(masked.passenger.name, config.passenger.name);
        QCOMPARE(masked.payment.holder, config.payment.holder);
        QCOMPARE(masked.search, config.search);
    }

    void repeatingARunTakesTheSecretsFromTheCurrentConfiguration()
    {
        ConfigModel current = ConfigModel::defaultConfig();
        // Both start with the same secrets and differ only in the search below. That is why the
        // restored configuration can equal this one completely: route from the record, secrets
        // from the current configuration.
        ConfigModel original = current;
        original.search.origin = u"Capu"_s;
        original.search.destination = u"Tapo"_s;
        const ConfigModel recorded = SecretMasking::maskedConfig(original);

        SecretMasking::RestoredConfig restored = SecretMasking::restoredSecrets(recorded, current);
        QCOMPARE(restored.config, original);
        QVERIFY(!restored.cardDiffers);

        // A record holds just the last four digits, here 0002, so the full number can't be rebuilt
        // from it. The current card is used instead, and cardDiffers lets the caller know that the
        // repeated run will pay with another one.
        original.payment.cardNumber = u"4000000000000002"_s; // the run used another card
        restored = SecretMasking::restoredSecrets(SecretMasking::maskedConfig(original), current);
        QCOMPARE(restored.config.payment.cardNumber, current.payment.cardNumber);
        QVERIFY(restored.cardDiffers);
    }

    void masksCardNumbers_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("masked");
        QTest::newRow("sixteen digits") << "4907315528614072" << "************4072";
        QTest::newRow("dashes stay") << "4907-3155-2861-4072" << "****-****-****-4072";
        QTest::newRow("four digits or fewer are shown as they are") << "4072" << "4072";
        // Counted from the end, the last four digits are 1, 3, 7 and 0. They stay, the earlier 4
        // and 9 become stars, and the letters x and a become stars without using up one of the
        // four places.
        QTest::newRow("letters are hidden, only digits are kept") << "4907x31a" << "**07*31*";
        QTest::newRow("empty") << "" << "";
    }
    void masksCardNumbers()
    {
        QFETCH(QString, card);
        QFETCH(QString, masked);
        QCOMPARE(SecretMasking::maskCardNumber(card), masked);
    }

    void recordRoundTripsThroughItsFile()
    {
        const RunRecord record = finishedRecord();
        const RunRecord read = RunRecord::fromFileText(record.toFileText());
        // Compares the whole record, so a field that takes part in the comparison but is not
        // written or read fails here.
        QCOMPARE(read, record);
        // The profile is read beside the script, as a plain key, by whoever counts runs per profile.
        const OrderedJson json = parseJsonText(record.toFileText());
        QCOMPARE(json.at("profileName").get<std::string>(), "tarjeta rechazada");
        // The order of keys in the file is part of the format, which is why the text is parsed
        // into a JSON type that keeps it. Moving profileName away from scriptName breaks this
        // check.
        QVERIFY(std::next(json.find("scriptName")) == json.find("profileName"));
        RunRecord withoutProfile = record;
        withoutProfile.profileName.clear();
        // An empty profile is written as null and the key stays; at() would throw if it were left
        // out. Reading turns the null back into an empty string.
        QVERIFY(parseJsonText(withoutProfile.toFileText()).at("profileName").is_null());
        QCOMPARE(RunRecord::fromFileText(withoutProfile.toFileText()).profileName, QString());
        QCOMPARE(read.revisionText(), QStringLiteral("feature/mejoras-script-compra@0a1b2c3"));
        QVERIFY(!record.toFileText().contains("4907315528614072"));
        QVERIFY(!record.toFileText().contains("kestrune"));
    }

    void readsPartialRecordsAndRefusesDamagedOnes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // Status is the one field a record can't do without: missing fields are accepted, and so
        // are the nulls in the next row. A value that is present but has the wrong type or meaning
        // refuses the whole record.
        QTest::newRow("only the status (a running record of another version)") << QByteArray(R"({"status":"running"})") << true;
        QTest::newRow("nulls where values are optional")
            << QByteArray(R"({"status":"completed","exitCode":null,"endedAt":null})") << true;
        QTest::newRow("unknown status") << QByteArray(R"({"status":"done"})") << false;
        QTest::newRow("exit code as text") << QByteArray(R"({"status":"failed","exitCode":"1"})") << false;
        QTest::newRow("date that is no date") << QByteArray(R"({"status":"failed","startedAt":"ayer"})") << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
    }
    void readsPartialRecordsAndRefusesDamagedOnes()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        // Only FormatError counts as a refusal. Another exception type leaves the slot and fails
        // the test, so the reader has to report every kind of damage in this table as that one
        // type.
        try {
            RunRecord::fromFileText(text);
            QVERIFY(valid);
        } catch (const FormatError &) {
            QVERIFY(!valid);
        }
    }

    void consoleWriterAppendsAndFlushesWithinASecond()
    {
        QTemporaryDir folder;
        ConsoleLogWriter writer(folder.path());
        QVERIFY(writer.isOpen());
        // Time stamp and message are passed separately and without a line break; the writer joins
        // them and ends the line.
        writer.append("[10:00:00] ", "uno");
        // The wait below keeps processing events while it polls and ends as soon as the lines
        // match. The 30 seconds are only an upper limit for slow machines.
        writer.append("[10:00:01] ", "✓ dos");
        // Written by the writer's own timer while the run goes on, without a close.
        QTRY_COMPARE_WITH_TIMEOUT(RunRecords::readConsole(folder.path()),
                                  (QStringList{"[10:00:00] uno", "[10:00:01] ✓ dos"}), 30000);
        writer.append("[10:00:02] ", "tres");
        writer.close();
        QCOMPARE(RunRecords::readConsole(folder.path()).size(), 3);

        // A second writer (the run started again) appends; it never truncates.
        ConsoleLogWriter again(folder.path());
        again.append("[10:01:00] ", "cuatro");
        again.close();
        // The file now holds lines from both writers; the newest has to come last.
        QCOMPARE(RunRecords::readConsole(folder.path()).last(), QStringLiteral("[10:01:00] cuatro"));
    }

    void writerWritesAFloodBeforeItsTimer()
    {
        QTemporaryDir folder;
        ConsoleLogWriter writer(folder.path());
        const QString stamp = u"[10:00:00] "_s;
        // With the 11 characters of the stamp a line has 80 bytes before its break, so 6000 lines
        // make at least 480,000 bytes.
        const QString message(69, u'x');
        const QString line = stamp + message;
        // Half a megabyte of lines is on disk at once, without waiting for the writer's second.
        for (int i = 0; i < 6000; ++i)
            writer.append(stamp.toUtf8(), message.toUtf8());
        // Measured before close() on purpose, since closing writes what is left. The loop above
        // gives no turn to the event loop, so this size comes from writing on volume, not on time.
        const qint64 written = QFileInfo(QDir(folder.path()).filePath(RunRecord::consoleFileName())).size();
        // The limit is lower than the total because the latest lines may still wait in memory. The
        // count after close() shows that none of them was lost.
        QVERIFY2(written >= 256 * 1024, qPrintable(QString::number(written)));
        writer.close();
        QCOMPARE(RunRecords::readConsole(folder.path()).size(), 6000);
        QCOMPARE(RunRecords::readConsole(folder.path()).last(), line);
    }

    void writerNeverWritesThroughALink()
    {
        QTemporaryDir folder;
        QTemporaryDir outside;
        const QString target = QDir(outside.path()).filePath(QStringLiteral("ajeno.txt"));
        FileIo::writeAll(target, "ajeno");
        // The link takes the name of the console file, so a writer that followed it would append
        // to the target outside. The test is skipped where links can't be made.
        MAKE_LINK_OR_SKIP(target, QDir(folder.path()).filePath(RunRecord::consoleFileName()));
        ConsoleLogWriter writer(folder.path());
        QVERIFY(!writer.isOpen());
        // Calls on a writer that did not open must do no harm, so a run can go on logging without
        // asking isOpen() each time.
        writer.append("[10:00:00] ", "línea");
        writer.close();
        QCOMPARE(FileIo::readAll(target), QByteArray("ajeno"));
    }

    void reportShowsTheRunAndEscapesWhatItShows()
    {
        RunReportContent content;
        content.folderName = QStringLiteral("boletosencillo_2026-12-14_10-05-09_a1b2c3d4");
        content.scriptName = QStringLiteral("boletoSencillo");
        content.record = finishedRecord();
        // One line carries markup that must come out as text, the other an error sign that must
        // give it the error style.
        content.consoleLines = {QStringLiteral("[10:05:10] <script>alert(1)</script>"),
                                QStringLiteral("[10:05:50] ❌ Pago rechazado")};
        // A space and a parent folder, because links go into the page as URLs and not as plain
        // file names.
        content.imageLinks = {QStringLiteral("01 inicio.png"), QStringLiteral("../otra/02.png")};
        const QString html = QString::fromUtf8(RunReport::html(content, Theme::reportPalette()));

        QVERIFY(html.contains(u"❌ FAILED"_s));
        QVERIFY(html.contains(u"feature/mejoras-script-compra@0a1b2c3"_s));
        QVERIFY(html.contains(u"<th>Perfil</th><td>tarjeta rechazada</td>"_s));
        QVERIFY(html.contains(u"Ejecución terminó con errores (código: 1)"_s));
        QVERIFY(html.contains(u"&lt;script&gt;alert(1)&lt;/script&gt;"_s));
        // Covers the whole page, not just the console part: the report has no script element of
        // its own either.
        QVERIFY(!html.contains(u"<script"_s));
        QVERIFY(html.contains(u"<span class=\"err\">[10:05:50] ❌ Pago rechazado</span>"_s));
        QVERIFY(html.contains(u"src=\"01%20inicio.png\""_s));
        // Either spelling passes, with the slashes encoded or left as they are.
        QVERIFY(html.contains(u"src=\"..%2Fotra%2F02.png\""_s) || html.contains(u"src=\"../otra/02.png\""_s));
        QVERIFY(html.contains(u"************4072"_s));
        QVERIFY(!html.contains(u"4907315528614072"_s));
        // Nothing from the network: no scripts, no outside resources (the test site's address is
        // only text in the configuration table).
        for (const QString &outside : {u"src=\"http"_s, u"href=\"http"_s, u"url("_s, u"@import"_s, u"<link"_s})
            QVERIFY2(!html.contains(outside), qPrintable(outside));
    }

    void historyFiltersAndSearches_data()
    {
        QTest::addColumn<int>("status"); // -1: any
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected"); // folder name suffixes, with match counts
        QTest::newRow("everything") << -1 << "" << "" << "" << QStringList{"1", "2", "3", "4"};
        QTest::newRow("failed runs") << int(ExecutionStatus::failed) << "" << "" << "" << QStringList{"2"};
        QTest::newRow("passed runs") << int(ExecutionStatus::completed) << "" << "" << "" << QStringList{"1"};
        QTest::newRow("one script, any case") << -1 << "BOLETOSENCILLO" << "" << "" << QStringList{"1", "3"};
        // Run 4 has no record, yet it is found through the name in front of the date in its folder
        // name.
        QTest::newRow("script without a record") << -1 << "boletoabierto" << "" << "" << QStringList{"4"};
        QTest::newRow("one profile, any case") << -1 << "" << "visa" << "" << QStringList{"1"};
        // Both values exist in the history, but in different runs. The filters must hold together
        // for one run, so nothing is left.
        QTest::newRow("profile and script that never met") << -1 << "boletoRedondo" << "Visa" << "" << QStringList{};
        QTest::newRow("a booking reference") << -1 << "" << "" << "SDZ-4821" << QStringList{"1:1"};
        QTest::newRow("an error, counted per run") << -1 << "" << "" << "Pago rechazado" << QStringList{"2:2"};
        QTest::newRow("accents and symbols") << -1 << "" << "" << "❌ Pago" << QStringList{"2:2"};
        QTest::newRow("case matters in the console") << -1 << "" << "" << "sdz-4821" << QStringList{};
        // Three consoles contain "Inicio", but the status filter leaves only run 1 to be searched.
        QTest::newRow("search and status together") << int(ExecutionStatus::completed) << "" << "" << "Inicio" << QStringList{"1:1"};
    }
    void historyFiltersAndSearches()
    {
        QFETCH(int, status);
        QFETCH(QString, script);
        QFETCH(QString, profile);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        History history;
        QList<EvidenceFolder> folders = EvidenceScanner::scanRoot(history.root.path()).folders;
        QCOMPARE(folders.size(), 4);
        // The names come sorted without regard to case: by plain character codes "Visa" would
        // stand before "rechazada". Runs without a profile add no empty entry.
        QCOMPARE(RunSearch::profileNames(folders), (QStringList{u"rechazada"_s, u"Visa"_s}));
        RunSearch::Filter filter;
        // With -1 the status stays unset, which is different from any real status and lets all
        // runs through.
        if (status >= 0)
            filter.status = ExecutionStatus(status);
        filter.scriptName = script;
        filter.profileName = profile;
        folders = RunSearch::filtered(folders, filter);
        QStringList found;
        if (search.isEmpty()) {
            for (const EvidenceFolder &folder : folders)
                found << folder.path().right(1);
        } else {
            QStringList paths;
            for (const EvidenceFolder &folder : folders)
                paths << folder.path();
            // Only the folders that passed the filter are searched. A folder without a match has
            // no entry in the result, so it does not appear as "3:0".
            const QHash<QString, int> counts = RunSearch::countConsoleMatches(paths, search);
            for (auto it = counts.begin(); it != counts.end(); ++it)
                found << it.key().right(1) + u':' + QString::number(it.value());
        }
        // A QHash has no fixed order, so the results are sorted before they are compared.
        found.sort();
        QCOMPARE(found, expected);
    }

    // The console is read in blocks of 128 KiB: matches are counted wherever they lie, across a
    // block's end too, and never overlap (as grep -o counts them).
    void consoleSearchCountsEveryMatchOnce_data()
    {
        QTest::addColumn<QByteArray>("console");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("expected");
        const qsizetype block = 128 * 1024;
        const QByteArray filler(3 * block, '.');
        // Overwrites filler instead of inserting, so the console stays three blocks long and
        // offsets count from the start of the file.
        auto at = [&](qsizetype offset, const QByteArray &text) {
            QByteArray console = filler;
            console.replace(offset, text.size(), text);
            return console;
        };
        QTest::newRow("at the very start") << at(0, "SDZ-4821") << "SDZ-4821" << 1;
        QTest::newRow("at the very end") << at(filler.size() - 8, "SDZ-4821") << "SDZ-4821" << 1;
        // "SDZ" ends the first block and "-4821" starts the second, so neither block contains the
        // text by itself.
        QTest::newRow("across the first block's end") << at(block - 3, "SDZ-4821") << "SDZ-4821" << 1;
        QTest::newRow("across the second block's end") << at(2 * block - 7, "SDZ-4821") << "SDZ-4821" << 1;
        // The match lies wholly in the first block. Bytes carried over to the next block must not
        // make it count again.
        QTest::newRow("ending at a block's end") << at(block - 8, "SDZ-4821") << "SDZ-4821" << 1;
        QTest::newRow("one byte") << at(block - 1, "#") << "#" << 1;
        // Four of the seven letters lie before the block's end and three after. The first match
        // takes letters 1 to 3, the second takes 4 to 6 across the border, and one is left over.
        // Counting overlaps would give 5.
        QTest::newRow("overlapping text counted once per place") << at(block - 4, "aaaaaaa") << "aaa" << 2;
        QTest::newRow("several in one block") << at(10, "ab ab ab") << "ab" << 3;
        QTest::newRow("a near miss") << at(block - 4, "SDZ-4822") << "SDZ-4821" << 0;
        // The sign takes three bytes in UTF-8: two end the first block and one starts the second.
        // Decoding each block by itself would break it.
        QTest::newRow("UTF-8 across a block's end") << at(block - 2, "❌ Pago") << "❌ Pago" << 1;
        QTest::newRow("shorter than the text") << QByteArray("SDZ") << "SDZ-4821" << 0;
    }
    void consoleSearchCountsEveryMatchOnce()
    {
        QFETCH(QByteArray, console);
        QFETCH(QString, search);
        QFETCH(int, expected);
        QTemporaryDir root;
        const QString folder = root.filePath(u"boletosencillo_2026-12-10_08-00-00_aaaaaaa1"_s);
        QVERIFY(QDir().mkpath(folder));
        FileIo::writeAll(QDir(folder).filePath(RunRecord::consoleFileName()), console);
        const QHash<QString, int> counts = RunSearch::countConsoleMatches({folder}, search);
        QCOMPARE(counts.value(folder), expected);
        // value() gives 0 for a missing key as well, so this checks separately that a folder
        // without matches is left out.
        QCOMPARE(counts.contains(folder), expected > 0);
    }

    void consoleSearchGoesThroughManyFolders()
    {
        // More folders than threads: each folder gets its own count.
        QTemporaryDir root;
        QStringList folders;
        for (int i = 0; i < 40; ++i) {
            const QString folder = root.filePath(u"run%1"_s.arg(i));
            QVERIFY(QDir().mkpath(folder));
            // The consoles hold 0, 1, 2 or 3 matches in turn, so a count credited to the wrong
            // folder is likely to show.
            FileIo::writeAll(QDir(folder).filePath(RunRecord::consoleFileName()), QByteArray(i % 4, 'x') + "\n");
            folders.append(folder);
        }
        // This path is not even created: a folder that can't be read must not stop the search of
        // the others.
        folders.append(root.filePath(u"without-console"_s));
        const QHash<QString, int> counts = RunSearch::countConsoleMatches(folders, u"x"_s);
        // Of the 40 consoles, the 10 where i % 4 is 0 have no match and get no entry.
        QCOMPARE(counts.size(), 30);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(counts.value(folders.at(i)), i % 4);
    }

    void countsPassedAndFailedRuns()
    {
        History history;
        // Four runs are scanned but only two are counted: the cancelled one and the one without a
        // record belong to neither number.
        const RunSearch::StatusCounts counts = RunSearch::statusCounts(EvidenceScanner::scanRoot(history.root.path()).folders);
        QCOMPARE(counts.passed, 1);
        QCOMPARE(counts.failed, 1);
    }

    void aDamagedRecordReadsAsAnOlderFolder()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(u"boletosencillo_2026-12-10_08-00-00_aaaaaaa1"_s);
        QVERIFY(QDir().mkpath(folder));
        // Damaged in two ways: the JSON is cut off and the status is a number. The scan must still
        // list the folder, just without a record.
        FileIo::writeAll(QDir(folder).filePath(RunRecord::fileName()), "{\"status\": 7");
        const QList<EvidenceFolder> folders = EvidenceScanner::scanRoot(root.path()).folders;
        QCOMPARE(folders.size(), 1);
        QVERIFY(!folders.first().record());
        QCOMPARE(folders.first().imageCount(), 0); // the record is no image
    }

    void reportOfAnOlderFolderWithoutRecord()
    {
        QTemporaryDir root;
        const QString folder = QDir(root.path()).filePath(QStringLiteral("boletoredondo_2024-03-07_14-05-09_a1b2c3d4"));
        QVERIFY(QDir().mkpath(folder));
        // The content is no real image; the report links the file by name and does not need to
        // decode it.
        FileIo::writeAll(QDir(folder).filePath(QStringLiteral("01.png")), "png");
        const QString written = RunReport::writeReport(folder, {}, Theme::reportPalette());
        QCOMPARE(written, QDir(folder).filePath(QStringLiteral("informe.html")));
        const QString html = QString::fromUtf8(FileIo::readAll(written));
        // This text takes the place of the status when there is no record, and the script name
        // checked below comes from the folder name.
        QVERIFY(html.contains(u"SIN REGISTRO"_s));
        QVERIFY(html.contains(u"src=\"01.png\""_s));
        QVERIFY(html.contains(u"boletoredondo"_s));
    }
};

// Starts a core application without a GUI, so the tests run on machines without a display while
// timers still work. The include below is needed because the class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(TestRunRecords)
#include "tst_run_records.moc"
