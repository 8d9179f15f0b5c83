// labels: unit
#include "models/console_log.h"

#include <QDateTime>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
qint64 secondAt(int hour, int minute, int second)
{
    return QDateTime(QDate(2025, 1, 1), QTime(hour, minute, second)).toSecsSinceEpoch();
}

QString numbered(int number)
{
    return u"%1 %2"_s.arg(number, 8, 10, QLatin1Char('0')).arg(QString(71, u'x'));
}
} // namespace

class TestConsoleLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesComeBackAsAdded_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << u"✓ Validación completada"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("ASCII only") << u"00000042 xxxxxxxxxxxxxxxxxxxx [INFO] paso 3/7 \x7f"_s;
        QTest::newRow("ASCII but the last character") << u"Reserva confirmada SDZ-4821\u0080"_s;
        QTest::newRow("line breaks stay in the line") << u"línea\ncon salto\r\n"_s;
        QTest::newRow("characters outside the basic plane") << u"😀 boleto 🚌"_s;
        QTest::newRow("three-byte characters") << u"€ — ✅ 日本"_s;
        QTest::newRow("NUL inside") << QString::fromUtf16(u"a\0b", 3);
    }

    void messagesComeBackAsAdded()
    {
        QFETCH(QString, message);
        ConsoleLog log;
        log.append(u"antes"_s, secondAt(9, 0, 0));
        log.append(message, secondAt(14, 3, 27));
        log.append(u"después"_s, secondAt(9, 0, 1));
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.message(1), message);
        QCOMPARE(log.line(1), u"[14:03:27] "_s + message);
        QCOMPARE(log.messageUtf8(1), message.toUtf8());
        QCOMPARE(log.epochSecond(1), secondAt(14, 3, 27));
    }

    void aLoneSurrogateBecomesTheReplacementCharacter()
    {
        ConsoleLog log;
        log.append(QString::fromUtf16(u"a\xD800z", 3), secondAt(10, 0, 0));
        QCOMPARE(log.message(0), u"a\uFFFDz"_s);
    }

    // Ranges read the stamped lines in order; a copy is those lines joined by line feeds.
    void rangesAndTheJoinedText()
    {
        ConsoleLog log;
        QVERIFY(log.isEmpty());
        QCOMPARE(log.joinedLines(), QString());
        QCOMPARE(log.lastLine(), QString());
        for (int i = 0; i < 5; ++i)
            log.append(u"paso %1"_s.arg(i), secondAt(10, 0, i));
        const QStringList all = log.lines();
        QCOMPARE(all.size(), 5);
        QCOMPARE(all.first(), u"[10:00:00] paso 0"_s);
        QCOMPARE(log.lastLine(), u"[10:00:04] paso 4"_s);
        QCOMPARE(log.lines(1, 2), QStringList({u"[10:00:01] paso 1"_s, u"[10:00:02] paso 2"_s}));
        QCOMPARE(log.lines(3), QStringList({u"[10:00:03] paso 3"_s, u"[10:00:04] paso 4"_s}));
        QCOMPARE(log.lines(4, 10), QStringList{u"[10:00:04] paso 4"_s}); // a range past the end stops there
        QCOMPARE(log.joinedLines(), all.join(u'\n'));
        QCOMPARE(log.joinedLines(2, 2), u"[10:00:02] paso 2\n[10:00:03] paso 3"_s);
        QCOMPARE(log.joinedLines(5, 1), QString());
    }

    // Many lines fill many chunks, and a line larger than a chunk gets its own: none is damaged.
    void manyLinesAndHugeLinesStayWhole()
    {
        ConsoleLog log;
        const int count = 50000; // several times the largest chunk
        const QString huge(ConsoleLog::maxChunkBytes + 17, u'ñ');
        for (int i = 0; i < count; ++i) {
            log.append(numbered(i), secondAt(11, 0, 0));
            if (i == count / 2)
                log.append(huge, secondAt(11, 0, 0));
        }
        QCOMPARE(log.size(), count + 1);
        QCOMPARE(log.messageBytes(), qsizetype(count) * 80 + huge.toUtf8().size());
        for (int i = 0, index = 0; i < count; ++i, ++index) {
            QCOMPARE(log.message(index), numbered(i));
            if (i == count / 2)
                QCOMPARE(log.message(++index), huge);
        }
    }

    // A new run empties the log; readers see that through the generation.
    void clearingStartsAgain()
    {
        ConsoleLog log;
        log.append(u"primera"_s, secondAt(8, 0, 0));
        const quint64 generation = log.generation();
        log.clear();
        QVERIFY(log.isEmpty());
        QCOMPARE(log.messageBytes(), 0);
        QVERIFY(log.generation() != generation);
        log.append(u"segunda"_s, secondAt(8, 0, 5));
        QCOMPARE(log.lines(), QStringList{u"[08:00:05] segunda"_s});
    }

    // A finished run gives back the room kept for growing; a late line still fits afterwards.
    void squeezeKeepsEveryLine()
    {
        ConsoleLog log;
        const int count = 5000; // past the first block of the index
        for (int i = 0; i < count; ++i)
            log.append(numbered(i), secondAt(12, 0, 0));
        const qsizetype before = log.memoryBytes();
        log.squeeze();
        QVERIFY(log.memoryBytes() < before);
        QVERIFY(log.memoryBytes() >= log.messageBytes());
        log.append(u"tarde"_s, secondAt(12, 0, 1));
        QCOMPARE(log.size(), count + 1);
        for (const int index : {0, 4095, 4096, count - 1})
            QCOMPARE(log.message(index), numbered(index));
        QCOMPARE(log.lastLine(), u"[12:00:01] tarde"_s);
    }
};

QTEST_GUILESS_MAIN(TestConsoleLog)
#include "tst_console_log.moc"
