// labels: unit
#include "platform/turn_queue.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>

class TestTurnQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pieces run later, in the order posted, one per turn of the event loop (a call that posts
    // itself again counts the turns); a piece whose context has gone is dropped.
    void piecesRunOnePerTurnInOrder()
    {
        int turns = 0;
        bool counting = true;
        QObject turnCounter;
        std::function<void()> countTurn = [&] {
            ++turns;
            if (counting)
                QMetaObject::invokeMethod(&turnCounter, countTurn, Qt::QueuedConnection);
        };
        countTurn();

        QObject context;
        auto goneBeforeItsTurn = std::make_unique<QObject>();
        QList<std::pair<int, int>> ran; // piece, turn
        for (int piece = 0; piece < 4; ++piece)
            TurnQueue::post(piece == 2 ? goneBeforeItsTurn.get() : &context, [&ran, &turns, piece] { ran.append({piece, turns}); });
        // Work posted by a piece goes after what was posted before it.
        TurnQueue::post(&context, [&] { TurnQueue::post(&context, [&] { ran.append({9, turns}); }); });
        goneBeforeItsTurn.reset();
        QVERIFY(ran.isEmpty()); // nothing runs within the posting call

        QTRY_COMPARE(ran.size(), 4);
        counting = false;
        QCOMPARE(ran.at(0).first, 0);
        QCOMPARE(ran.at(1).first, 1);
        QCOMPARE(ran.at(2).first, 3);
        QCOMPARE(ran.at(3).first, 9);
        for (qsizetype i = 1; i < ran.size(); ++i)
            QVERIFY2(ran.at(i).second > ran.at(i - 1).second, "two pieces in one turn");
    }
};

QTEST_GUILESS_MAIN(TestTurnQueue)
#include "tst_turn_queue.moc"
