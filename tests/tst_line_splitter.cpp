// labels: unit
#include "platform/line_splitter.h"

#include <QTest>

using Chunks = QList<QByteArray>;

class TestLineSplitter : public QObject {
    Q_OBJECT

private:
    static QStringList split(const Chunks &chunks, bool finish = true)
    {
        QStringList lines;
        LineSplitter splitter([&lines](const QString &line) { lines.append(line); });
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
        QTest::newRow("empty lines are lines")
            << Chunks{"\n\r\n\r"} << QStringList{"", "", ""};
        QTest::newRow("CR LF split between reads is one terminator")
            << Chunks{"uno\r", "\ndos\n"} << QStringList{"uno", "dos"};
        QTest::newRow("CR then another line in the next read")
            << Chunks{"uno\r", "dos\n"} << QStringList{"uno", "dos"};
        QTest::newRow("CR then an empty read then LF")
            << Chunks{"uno\r", "", "\n"} << QStringList{"uno"};
        QTest::newRow("a line over several reads")
            << Chunks{"a", "b", "c\nd"} << QStringList{"abc", "d"};
        QTest::newRow("unterminated last line comes at the end")
            << Chunks{"uno\nfin"} << QStringList{"uno", "fin"};
        QTest::newRow("nothing after the last terminator gives no extra line")
            << Chunks{"uno\n"} << QStringList{"uno"};
        QTest::newRow("character split across reads stays whole")
            << Chunks{"se\xc3", "\xb1or \xe2\x82", "\xac\n"} << QStringList{QStringLiteral("señor €")};
        QTest::newRow("four-byte character split three ways")
            << Chunks{"\xf0\x9f", "\x98", "\x80!\n"} << QStringList{QStringLiteral("😀!")};
        QTest::newRow("invalid bytes become U+FFFD and the run goes on")
            << Chunks{"a\xffz\n", "ok\n"} << QStringList{QStringLiteral("a\uFFFDz"), "ok"};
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
        QCOMPARE(split({"uno\ndo"}, false), QStringList{"uno"});
    }

    void manyLinesInManyReadsKeepTheirOrder()
    {
        QByteArray stream;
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
};

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_line_splitter.moc"
