// labels: unit
// The slices of `run --shard I/N`: every script in exactly one slice, the same slices whatever the
// order the list comes in, and a usage error for anything but I/N with 1 ≤ I ≤ N.
#include "cli/script_shard.h"
#include "cli/usage_error.h"

#include <QTest>

#include <algorithm>
#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList scriptNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(u"boleto%1"_s.arg(i, 2, 10, QChar(u'0')));
    return names;
}

QStringList sliceOf(const QStringList &names, int index, int total)
{
    return ScriptShard{index, total}.slice(names, [](const QString &name) { return name; });
}

} // namespace

class TestScriptShard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyScriptIsInExactlyOneSlice_data()
    {
        QTest::addColumn<int>("scripts");
        QTest::addColumn<int>("total");
        for (const int scripts : {0, 1, 2, 3, 7, 10})
            for (const int total : {1, 2, 3, 4, 11})
                QTest::addRow("%d scripts in %d shards", scripts, total) << scripts << total;
    }

    void everyScriptIsInExactlyOneSlice()
    {
        QFETCH(int, scripts);
        QFETCH(int, total);
        const QStringList names = scriptNames(scripts);
        QStringList shuffled = names;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20));

        QStringList seen;
        for (int index = 1; index <= total; ++index) {
            const QStringList slice = sliceOf(names, index, total);
            // The order the list comes in changes nothing.
            QCOMPARE(sliceOf(shuffled, index, total), slice);
            // Round-robin: sizes differ by one at most, the first slices take the remainder.
            QCOMPARE(slice.size(), scripts / total + (index <= scripts % total ? 1 : 0));
            seen += slice;
        }
        std::sort(seen.begin(), seen.end());
        QCOMPARE(seen, names);
    }

    void slicesDealTheSortedNamesRoundRobin()
    {
        const QStringList names{u"boletoSencillo"_s, u"boletoRedondo"_s, u"boletoAbierto"_s, u"boletoRedondoIda"_s};
        QCOMPARE(sliceOf(names, 1, 2), (QStringList{u"boletoAbierto"_s, u"boletoRedondoIda"_s}));
        QCOMPARE(sliceOf(names, 2, 2), (QStringList{u"boletoRedondo"_s, u"boletoSencillo"_s}));
        // A name that appears twice runs twice, in neighbouring slices.
        QCOMPARE(sliceOf({u"b"_s, u"a"_s, u"b"_s}, 2, 2), QStringList{u"b"_s});
    }

    // With profiles the shards deal out script and profile pairs, sorted by script then profile:
    // a script's profiles spread over the shards instead of all landing on one.
    void slicesDealScriptAndProfilePairs()
    {
        using Pair = std::pair<QString, QString>;
        QList<Pair> pairs;
        for (const QString &script : {u"boletoSencillo"_s, u"boletoAbierto"_s})
            for (const QString &profile : {u"tarjeta-rechazada"_s, u"segundo-pasajero"_s, u"tarjeta-aceptada"_s})
                pairs.append({script, profile});
        const auto slice = [&pairs](int index) { return ScriptShard{index, 2}.slice(pairs, [](const Pair &pair) { return pair; }); };
        const QList<Pair> first{{u"boletoAbierto"_s, u"segundo-pasajero"_s}, {u"boletoAbierto"_s, u"tarjeta-rechazada"_s},
                                {u"boletoSencillo"_s, u"tarjeta-aceptada"_s}};
        const QList<Pair> second{{u"boletoAbierto"_s, u"tarjeta-aceptada"_s}, {u"boletoSencillo"_s, u"segundo-pasajero"_s},
                                 {u"boletoSencillo"_s, u"tarjeta-rechazada"_s}};
        QCOMPARE(slice(1), first);
        QCOMPARE(slice(2), second);
    }

    void parsesOnlyIOfN_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index"); // 0: a usage error
        QTest::addColumn<int>("total");
        QTest::newRow("first of two") << u"1/2"_s << 1 << 2;
        QTest::newRow("last of two") << u"2/2"_s << 2 << 2;
        QTest::newRow("the only one") << u"1/1"_s << 1 << 1;
        QTest::newRow("blanks around") << u" 3/5 "_s << 3 << 5;
        QTest::newRow("index zero") << u"0/2"_s << 0 << 0;
        QTest::newRow("index above total") << u"3/2"_s << 0 << 0;
        QTest::newRow("no shards") << u"1/0"_s << 0 << 0;
        QTest::newRow("text") << u"uno/dos"_s << 0 << 0;
        QTest::newRow("empty") << QString() << 0 << 0;
        QTest::newRow("negative") << u"-1/2"_s << 0 << 0;
        QTest::newRow("three parts") << u"1/2/3"_s << 0 << 0;
        QTest::newRow("only a number") << u"2"_s << 0 << 0;
        QTest::newRow("unset variables in a job") << u"/"_s << 0 << 0;
        QTest::newRow("too large to be a count") << u"1/99999999999"_s << 0 << 0;
    }

    void parsesOnlyIOfN()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, total);
        if (index == 0) {
            try {
                ScriptShard::parse(text);
                QFAIL("no usage error");
            } catch (const UsageError &error) {
                QVERIFY2(error.reason().startsWith(u"--shard debe ser I/N"_s), qPrintable(error.reason()));
                QVERIFY2(error.reason().endsWith(text), qPrintable(error.reason()));
            }
            return;
        }
        const ScriptShard shard = ScriptShard::parse(text);
        QCOMPARE(shard.index, index);
        QCOMPARE(shard.total, total);
    }
};

QTEST_GUILESS_MAIN(TestScriptShard)
#include "tst_script_shard.moc"
