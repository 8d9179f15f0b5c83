// labels: unit
#include "platform/line_splitter.h"
#include "platform/process_line_reader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTest>

using Chunks = QList<QByteArray>;

// Checks LineSplitter on hand-made chunks of bytes, then ProcessLineReader on real processes. The
// chunks stand for single reads, whose borders may fall anywhere: inside a terminator, inside a
// UTF-8 character or inside a line that is being cut.
class TestLineSplitter : public QObject {
    Q_OBJECT

private:
    // Feeds the chunks in order and returns the lines reported. With finish false, the result
    // holds just what feed() delivered, without the unterminated rest.
    static QStringList split(const Chunks &chunks, bool finish = true,
                             qsizetype maxLineBytes = LineSplitter::defaultMaxLineBytes)
    {
        QStringList lines;
        LineSplitter splitter([&lines](const QString &line) { lines.append(line); }, maxLineBytes);
        for (const QByteArray &chunk : chunks)
            splitter.feed(chunk);
        if (finish)
            splitter.finish();
        return lines;
    }

private Q_SLOTS:
    void splitsAtEveryTerminator_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("LF, CR LF and lone CR")
            << Chunks{"uno\ndos\r\ntres\rcuatro\n"} << QStringList{"uno", "dos", "tres", "cuatro"};
        // Read as LF, CR LF, CR: three terminators with nothing before them, hence three empty
        // lines.
        QTest::newRow("empty lines are lines")
            << Chunks{"\n\r\n\r"} << QStringList{"", "", ""};
        // The CR already ends "uno", so the LF that opens the next read must be taken as its
        // second half and not as an empty line.
        QTest::newRow("CR LF split between reads is one terminator")
            << Chunks{"uno\r", "\ndos\n"} << QStringList{"uno", "dos"};
        QTest::newRow("CR then another line in the next read")
            << Chunks{"uno\r", "dos\n"} << QStringList{"uno", "dos"};
        // An empty read must not make the splitter forget that a CR came last.
        QTest::newRow("CR then an empty read then LF")
            << Chunks{"uno\r", "", "\n"} << QStringList{"uno"};
        QTest::newRow("a line over several reads")
            << Chunks{"a", "b", "c\nd"} << QStringList{"abc", "d"};
        QTest::newRow("unterminated last line comes at the end")
            << Chunks{"uno\nfin"} << QStringList{"uno", "fin"};
        QTest::newRow("nothing after the last terminator gives no extra line")
            << Chunks{"uno\n"} << QStringList{"uno"};
        // ñ is C3 B1 and € is E2 82 AC, so both are cut in the middle. Decoding each read on its
        // own would give replacement characters.
        QTest::newRow("character split across reads stays whole")
            << Chunks{"se\xc3", "\xb1or \xe2\x82", "\xac\n"} << QStringList{QStringLiteral("señor €")};
        QTest::newRow("four-byte character split three ways")
            << Chunks{"\xf0\x9f", "\x98", "\x80!\n"} << QStringList{QStringLiteral("😀!")};
        // The byte FF cannot occur in UTF-8. It costs one replacement character, and the z after
        // it and the next line are kept.
        QTest::newRow("invalid bytes become U+FFFD and the run goes on")
            << Chunks{"a\xffz\n", "ok\n"} << QStringList{QStringLiteral("a\uFFFDz"), "ok"};
        // The C3 waits for a second byte that does not come; finish() has to give it up and still
        // deliver the line.
        QTest::newRow("truncated character at the end becomes U+FFFD")
            << Chunks{"fin\xc3"} << QStringList{QStringLiteral("fin\uFFFD")};
    }

    void splitsAtEveryTerminator()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, lines);
        QCOMPARE(split(chunks), lines);
    }

    void completeLinesComeBeforeTheEnd()
    {
        // "do" is held back, as more of the line could still follow.
        QCOMPARE(split({"uno\ndo"}, false), QStringList{"uno"});
    }

    void manyLinesInManyReadsKeepTheirOrder()
    {
        QByteArray stream;
        // The terminators rotate through CR LF, LF and CR by i % 3. Each line begins with a
        // letter, so a lone CR is not followed by an LF that would change the count.
        for (int i = 0; i < 5000; ++i)
            stream += "línea " + QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
        Chunks chunks;
        for (qsizetype at = 0; at < stream.size(); at += 7)
            chunks.append(stream.mid(at, 7)); // cuts through terminators and characters alike
        const QStringList lines = split(chunks);
        QCOMPARE(lines.size(), 5000);
        for (int i = 0; i < 5000; ++i)
            QCOMPARE(lines.at(i), QStringLiteral("línea %1").arg(i));
    }

    // Lines longer than the limit (8 bytes here) keep their first bytes and say how many were left out.
    void longLinesAreCut_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("lines");
        // Builds the expected text: the part kept, then the marker with the number of bytes left
        // out. It counts bytes, not characters.
        const auto cut = [](const char *kept, qint64 omitted) {
            return QString::fromUtf8(kept) + LineSplitter::cutMarker(omitted);
        };

        QTest::newRow("exactly the limit stays whole") << Chunks{"12345678\nfin\n"} << QStringList{"12345678", "fin"};
        QTest::newRow("longer, in one read") << Chunks{"1234567890\nfin\n"} << QStringList{cut("12345678", 2), "fin"};
        // The line has 12 bytes, of which 8 stay and 4 are counted. The CR LF is not part of the
        // count.
        QTest::newRow("longer, over many reads")
            << Chunks{"123", "456", "789", "abc", "\r\nfin\n"} << QStringList{cut("12345678", 4), "fin"};
        // The ñ would take bytes 8 and 9, so it goes as a whole: its two bytes and the z make 3,
        // and only 7 bytes are kept.
        QTest::newRow("a character on the limit is left out whole")
            << Chunks{"1234567\xc3\xb1z\n"} << QStringList{cut("1234567", 3)};
        // Three of the emoji's four bytes would fit after "12345", but none may stay: 4 + 1 for
        // the z gives 5. The rest arrives in a later read, so bytes near the limit cannot be
        // settled early.
        QTest::newRow("a four-byte character on the limit, split over reads")
            << Chunks{"12345\xf0\x9f", "\x98\x80", "z\n"} << QStringList{cut("12345", 5)};
        QTest::newRow("an unterminated long line at the end")
            << Chunks{"ok\n", "abcdefghijklmnop"} << QStringList{"ok", cut("abcdefgh", 8)};
    }

    void longLinesAreCut()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, lines);
        QCOMPARE(split(chunks, true, 8), lines);
    }

    // A real process: the lines of one read arrive in one call, in order, each stream on its own.
    void aProcessesLinesArriveAReadAtATime()
    {
#ifdef Q_OS_WIN
        QSKIP("the test's process is a sh script (the Windows runs are tst_script_runner's, through node.exe)");
#endif
        QProcess process;
        QList<QStringList> outputBatches;
        QStringList errorLines;
        // Attached before start(), so the reader is in place for the first output.
        new ProcessLineReader(
            &process, [&outputBatches](const QStringList &read) { outputBatches.append(read); },
            [&errorLines](const QStringList &read) { errorLines.append(read); });
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("seq 1 20000; echo mal >&2")});
        // waitForFinished() does not run the event loop, and the lines are counted right after it.
        // The reader must therefore have handed over everything by then, without needing another
        // turn.
        QVERIFY(process.waitForFinished(60000));
        QStringList lines;
        for (const QStringList &batch : std::as_const(outputBatches)) {
            QVERIFY(!batch.isEmpty());
            lines.append(batch);
        }
        QCOMPARE(lines.size(), 20000);
        QCOMPARE(lines.first(), QStringLiteral("1"));
        QCOMPARE(lines.last(), QStringLiteral("20000"));
        // Fewer than 2000 calls for 20,000 lines, which means more than ten lines a call on
        // average; one call for each line would fail here.
        QVERIFY2(outputBatches.size() < lines.size() / 10, qPrintable(QString::number(outputBatches.size())));
        QCOMPARE(errorLines, QStringList{QStringLiteral("mal")});
    }

    // What one read brings is handed over in batches of limited size, the event loop turning
    // between two of them (so the window answers meanwhile), whole and in order.
    void aLargeReadIsHandedOverATurnAtATime()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("Node.js is not installed");
        // A call that posts itself again runs once per turn of the event loop.
        int turns = 0;
        // The context of the queued calls. Destroying it discards the call still waiting, which
        // refers to local variables of this test.
        QObject turnCounter;
        std::function<void()> countTurn = [&] {
            ++turns;
            QMetaObject::invokeMethod(&turnCounter, countTurn, Qt::QueuedConnection);
        };
        countTurn();
        QStringList lines;
        QList<int> turnOfBatch;
        qsizetype largestBatchBytes = 0;
        QProcess process;
        new ProcessLineReader(
            &process,
            [&](const QStringList &batch) {
                lines.append(batch);
                turnOfBatch.append(turns);
                // The digits are ASCII, so characters equal bytes; the + 1 is the newline after
                // the last line. A batch of n lines counts 100 * n.
                largestBatchBytes = std::max(largestBatchBytes, batch.join(u'\n').size() + 1);
            },
            {});
        // 60,000 bytes in one write, which the pipe holds whole; then the process waits.
        process.start(node, {QStringLiteral("-e"), QStringLiteral("let text = '';"
                                                                  "for (let i = 0; i < 600; i++) text += String(i).padStart(99, '0') + '\\n';"
                                                                  "process.stdout.write(text); setTimeout(() => {}, 60000);")});
        // The script stays alive for a minute after writing. The guard ends it on each way out,
        // including the early return of a failed check.
        const auto end = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished();
        });
        // Waiting this way runs the event loop, which both the turn counter and the later batches
        // depend on.
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 600, 30000);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QString::number(i).rightJustified(99, u'0'));
        // The allowance of 100 is one whole line, 99 digits and its newline, by which a batch may
        // pass the limit.
        QVERIFY2(largestBatchBytes <= ProcessLineReader::bytesPerTurn + 100, qPrintable(QString::number(largestBatchBytes)));
        QVERIFY2(turnOfBatch.size() >= 4, qPrintable(QString::number(turnOfBatch.size())));
        // At most the end of one read's batches and a next read (should the write arrive in two) share a turn.
        for (qsizetype i = 2; i < turnOfBatch.size(); ++i)
            QVERIFY2(turnOfBatch.at(i) > turnOfBatch.at(i - 2), "three batches in one turn of the event loop");
    }

    // A real process printing 1 MiB without a line break: the line is cut at 64 KiB and the lines
    // after it arrive whole.
    void aProcessPrintingWithoutLineBreaksIsCut()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("Node.js is not installed");
        QProcess process;
        QStringList lines;
        new ProcessLineReader(
            &process, [&lines](const QStringList &read) { lines.append(read); }, {});
        // é takes two bytes, so 512 * 1024 of them make the 1 MiB.
        process.start(node, {QStringLiteral("-e"), QStringLiteral("process.stdout.write('é'.repeat(512 * 1024));"
                                                                  "process.stdout.write('\\nfin\\n');")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(lines.size(), 2);
        const qsizetype kept = LineSplitter::defaultMaxLineBytes / 2; // two bytes per character
        // With the limit at 65,536 bytes, 32,768 characters stay and the marker reports 1,048,576
        // - 65,536 = 983,040 bytes.
        QCOMPARE(lines.first(), QString(kept, QChar(u'é')) + LineSplitter::cutMarker(1024 * 1024 - kept * 2));
        QCOMPARE(lines.last(), QStringLiteral("fin"));
    }
};

// No widgets here, but QProcess and the queued calls need the event loop of a QCoreApplication.
QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_line_splitter.moc"
