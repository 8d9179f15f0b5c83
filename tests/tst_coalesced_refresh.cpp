// labels: unit
#include "test_support.h"
#include "ui/coalesced_refresh.h"

#include <QTest>

class TestCoalescedRefresh : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBurstRedrawsOnce()
    {
        int refreshes = 0;
        CoalescedRefresh refresh(nullptr, [&] { ++refreshes; });
        for (int i = 0; i < 1000; ++i)
            refresh.request();
        QCOMPARE(refreshes, 0); // nothing is drawn inside the burst
        QTRY_COMPARE(refreshes, 1);
        refresh.flush(); // nothing of the burst is left pending
        QCOMPARE(refreshes, 1);

        refresh.request();
        refresh.flush(); // a pending redraw runs at once when asked
        QCOMPARE(refreshes, 2);
        refresh.flush();
        QCOMPARE(refreshes, 2);
    }
};

QTEST_GUILESS_MAIN(TestCoalescedRefresh)
#include "tst_coalesced_refresh.moc"
