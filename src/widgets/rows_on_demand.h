#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QTimer>

#include <functional>
#include <vector>

// A scrolling column of row widgets that makes each row only when it comes near the view and
// lays out only the rows near it, so that a list of thousands costs what a screenful costs. The
// rows in view are made at once; those a page or so beyond it are made one per turn of the event
// loop, so that scrolling finds them ready without a frame spent making many. A row once made is
// kept (its state, such as an expanded card, stays) until the rows are reset. Rows not yet made
// count with the height of the first row made. The rows sit on one content widget that scrolling
// moves as a whole, so a scroll step costs the same with ten rows made or thousands.
class RowsOnDemand : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Makes the widget of one row, as a child of `parent`.
    using RowMaker = std::function<QWidget *(int row, QWidget *parent)>;

    explicit RowsOnDemand(RowMaker makeRow, QWidget *parent = nullptr);

    // Drops every made row and starts over with `count` rows, scrolled to the top.
    void reset(int count);
    int rowCount() const { return int(m_rows.size()); }
    // The widget the rows are placed on, at least as tall as all rows together (it grows in large
    // steps); it paints their background.
    QWidget *contentWidget() const { return m_content; }
    // The rows made so far, in row order.
    QList<QWidget *> madeRows() const;
    void ensureRowVisible(int row);
    // Scrolls the row into view and answers its widget, made now if it was not yet.
    QWidget *showRow(int row);

    void setRowMargins(const QMargins &margins) { m_margins = margins; }
    void setRowSpacing(int spacing) { m_spacing = spacing; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Row {
        QWidget *widget = nullptr;
        int height = -1;        // measured once made
        int measuredWidth = -1; // the width it was measured at; -1: measure again
    };
    int heightOf(const Row &row) const;
    int rowWidth() const;
    void makeRow(int row);
    void measure(Row &row, int width);
    int rowTop(int row) const;
    void layoutRows();
    void placeContent(int total, int scrolled);
    void scheduleLayout();
    void makeNextRowAhead();
    void followFocus(QWidget *focused);

    RowMaker m_makeRow;
    QWidget *m_content = nullptr;
    std::vector<Row> m_rows;
    QTimer *m_aheadMaker = nullptr;
    int m_nextAhead = -1; // the row the ahead maker makes next, -1: none
    bool m_layoutScheduled = false;
    QMargins m_margins;
    int m_spacing = 0;
    int m_estimatedHeight = 120; // the first made row's height once there is one
    bool m_estimateMeasured = false;
    bool m_layingOut = false;
};
