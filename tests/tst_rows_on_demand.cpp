// labels: unit gui
#include "widgets/rows_on_demand.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int rowHeight = 50;
constexpr int spacing = 8;

// A row of a fixed height, with a hidden part that makes it taller when shown (as a card opens).
QWidget *makeRow(int row, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(u"row%1"_s.arg(row));
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = new QLabel(u"Fila %1"_s.arg(row), widget);
    title->setFixedHeight(rowHeight);
    column->addWidget(title);
    auto *more = new QLabel(u"Detalle"_s, widget);
    more->setObjectName(u"more"_s);
    more->setFixedHeight(100);
    more->hide();
    column->addWidget(more);
    return widget;
}

// Where the row is in the list's view.
QRect placeInView(const RowsOnDemand &list, const QWidget *row)
{
    return QRect(row->mapTo(list.viewport(), QPoint(0, 0)), row->size());
}

// The made rows that are shown, by their row number, each below the one before.
QList<int> shownRowsInOrder(const RowsOnDemand &list, bool *stacked)
{
    QList<int> rows;
    int lastBottom = std::numeric_limits<int>::min();
    *stacked = true;
    for (QWidget *row : list.madeRows()) {
        if (!row->isVisible())
            continue;
        rows.append(row->objectName().mid(3).toInt());
        *stacked = *stacked && placeInView(list, row).top() >= lastBottom + spacing;
        lastBottom = placeInView(list, row).bottom() + 1;
    }
    return rows;
}

} // namespace

class TestRowsOnDemand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ten thousand rows: only those near the view are made, a scroll to the bottom makes the
    // last ones, and the scroll range counts every row.
    void makesOnlyTheRowsNearTheView()
    {
        RowsOnDemand list(makeRow);
        list.setRowMargins(QMargins(16, 12, 16, 16));
        list.setRowSpacing(spacing);
        list.resize(400, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.reset(10000);

        QVERIFY(list.madeRows().size() < 40);
        bool stacked = false;
        QList<int> shown = shownRowsInOrder(list, &stacked);
        QVERIFY(stacked);
        QCOMPARE(shown.constFirst(), 0);
        QScrollBar *bar = list.verticalScrollBar();
        QCOMPARE(bar->maximum(), 12 + 10000 * (rowHeight + spacing) - spacing + 16 - list.viewport()->height());

        bar->setValue(bar->maximum());
        shown = shownRowsInOrder(list, &stacked);
        QVERIFY(stacked);
        QCOMPARE(shown.constLast(), 9999);
        QVERIFY(list.madeRows().size() < 80);
        QWidget *last = list.findChild<QWidget *>(u"row9999"_s);
        QCOMPARE(placeInView(list, last).bottom() + 1 + 16, list.viewport()->height());

        list.reset(3);
        QCOMPARE(list.madeRows().size(), 3);
        QCOMPARE(bar->value(), 0);
    }

    // A row that grows pushes the rows below it down; the scroll range grows with it.
    void aRowThatGrowsPushesTheOthersDown()
    {
        RowsOnDemand list(makeRow);
        list.setRowSpacing(spacing);
        list.resize(400, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.reset(20);
        const int maximumBefore = list.verticalScrollBar()->maximum();
        QWidget *second = list.findChild<QWidget *>(u"row1"_s);
        const int secondTop = placeInView(list, second).top();

        list.findChild<QWidget *>(u"row0"_s)->findChild<QLabel *>(u"more"_s)->show();
        QTRY_COMPARE(placeInView(list, second).top(), secondTop + 100);
        QCOMPARE(list.verticalScrollBar()->maximum(), maximumBefore + 100);
        bool stacked = false;
        shownRowsInOrder(list, &stacked);
        QVERIFY(stacked);
    }
};

QTEST_MAIN(TestRowsOnDemand)
#include "tst_rows_on_demand.moc"
