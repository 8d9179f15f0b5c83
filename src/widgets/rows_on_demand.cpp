#include "widgets/rows_on_demand.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
// How far beyond the view rows are made ahead, at least: scrolling a page shows rows that are
// ready, and a view that has not been laid out yet still gets a screenful.
constexpr int minimumReach = 600;
constexpr int scrollStep = 40;
const char *const rowProperty = "rowsOnDemandRow";

// The widget the rows sit on. It fills itself with its background brush (the style sheet's, where
// one names it) and says so, which lets a move shift what is already drawn: only the strip that
// comes into view is painted.
class RowsContent : public QWidget {
public:
    explicit RowsContent(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).fillRect(event->rect(), palette().brush(backgroundRole()));
    }
};
} // namespace

RowsOnDemand::RowsOnDemand(RowMaker makeRow, QWidget *parent)
    : QAbstractScrollArea(parent), m_makeRow(std::move(makeRow)), m_content(new RowsContent(viewport())),
      m_aheadMaker(new QTimer(this))
{
    m_content->setBackgroundRole(viewport()->backgroundRole());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(scrollStep);
    m_aheadMaker->setInterval(0);
    connect(m_aheadMaker, &QTimer::timeout, this, &RowsOnDemand::makeNextRowAhead);
    // A row that takes the keyboard focus while out of view is scrolled into it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *focused) { followFocus(focused); });
}

void RowsOnDemand::reset(int count)
{
    m_aheadMaker->stop();
    m_nextAhead = -1;
    for (Row &row : m_rows)
        delete row.widget;
    m_rows.assign(size_t(std::max(0, count)), Row{});
    m_estimateMeasured = false;
    verticalScrollBar()->setValue(0);
    layoutRows();
}

QList<QWidget *> RowsOnDemand::madeRows() const
{
    QList<QWidget *> made;
    for (const Row &row : m_rows) {
        if (row.widget)
            made.append(row.widget);
    }
    return made;
}

void RowsOnDemand::ensureRowVisible(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const int top = rowTop(row);
    const int bottom = top + heightOf(m_rows[size_t(row)]);
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top - m_margins.top());
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height() + m_margins.bottom());
}

QWidget *RowsOnDemand::showRow(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    ensureRowVisible(row);
    if (!m_rows[size_t(row)].widget) {
        makeRow(row);
        layoutRows();
    }
    return m_rows[size_t(row)].widget;
}

void RowsOnDemand::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void RowsOnDemand::scrollContentsBy(int, int)
{
    // The content moves with what is drawn of it; its rows keep their places on it.
    layoutRows();
}

bool RowsOnDemand::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Show)
        layoutRows();
    return QAbstractScrollArea::viewportEvent(event);
}

bool RowsOnDemand::eventFilter(QObject *watched, QEvent *event)
{
    // A row whose contents changed (a card opened or closed) is measured again.
    if (event->type() == QEvent::LayoutRequest) {
        const QVariant row = watched->property(rowProperty);
        if (row.isValid() && row.toInt() < rowCount()) {
            m_rows[size_t(row.toInt())].measuredWidth = -1;
            scheduleLayout();
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

int RowsOnDemand::heightOf(const Row &row) const
{
    return row.height >= 0 ? row.height : m_estimatedHeight;
}

int RowsOnDemand::rowWidth() const
{
    return std::max(1, viewport()->width() - m_margins.left() - m_margins.right());
}

void RowsOnDemand::makeRow(int row)
{
    Row &made = m_rows[size_t(row)];
    made.widget = m_makeRow(row, m_content);
    made.widget->setProperty(rowProperty, row);
    made.widget->installEventFilter(this);
    made.widget->hide(); // until it is placed
    measure(made, rowWidth());
}

void RowsOnDemand::measure(Row &row, int width)
{
    if (row.measuredWidth == width)
        return;
    QWidget *widget = row.widget;
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    row.height = std::max({height, widget->minimumSizeHint().height(), 1});
    row.measuredWidth = width;
    if (!m_estimateMeasured) {
        m_estimatedHeight = row.height;
        m_estimateMeasured = true;
    }
}

int RowsOnDemand::rowTop(int row) const
{
    int top = m_margins.top();
    for (int i = 0; i < row; ++i)
        top += heightOf(m_rows[size_t(i)]) + m_spacing;
    return top;
}

void RowsOnDemand::scheduleLayout()
{
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_layoutScheduled = false;
            layoutRows();
        },
        Qt::QueuedConnection);
}

void RowsOnDemand::layoutRows()
{
    if (m_layingOut)
        return;
    m_layingOut = true;
    const int scrolled = verticalScrollBar()->value();
    const int viewHeight = viewport()->height();
    const int reach = std::max(viewHeight, minimumReach);
    const int left = m_margins.left();
    const int width = rowWidth();

    m_nextAhead = -1;
    int nextAheadDistance = 0;
    int y = m_margins.top();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const int top = y;
        const bool inView = top + heightOf(row) > scrolled && top < scrolled + viewHeight;
        const bool nearView = top + heightOf(row) >= scrolled - reach && top <= scrolled + viewHeight + reach;
        if (inView && !row.widget)
            makeRow(int(i));
        if (!row.widget && nearView) {
            // Made later, nearest to the view first.
            const int distance = top < scrolled ? scrolled - top : top - (scrolled + viewHeight);
            if (m_nextAhead < 0 || distance < nextAheadDistance) {
                m_nextAhead = int(i);
                nextAheadDistance = distance;
            }
        }
        if (row.widget && nearView) {
            measure(row, width);
            const QRect place(left, top, width, row.height);
            if (row.widget->geometry() != place)
                row.widget->setGeometry(place);
            row.widget->show();
        } else if (row.widget && row.widget->isVisible() && !row.widget->isAncestorOf(QApplication::focusWidget())) {
            row.widget->hide();
        }
        y += heightOf(row) + m_spacing;
    }
    const int total = m_rows.empty() ? 0 : y - m_spacing + m_margins.bottom();
    placeContent(total, scrolled);
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewHeight);
    bar->setRange(0, std::max(0, total - viewHeight));
    m_layingOut = false;
    if (bar->value() != scrolled) {
        layoutRows(); // the range cut the scroll short
        return;
    }
    if (m_nextAhead >= 0)
        m_aheadMaker->start();
    else
        m_aheadMaker->stop();
}

void RowsOnDemand::placeContent(int total, int scrolled)
{
    // A resize repaints all of the content that is in view, a move only the strip that comes into
    // view. So the content grows in large steps, well past the rows' end (which the scroll range
    // keeps out of view), and a scroll step is a move alone.
    const int viewHeight = viewport()->height();
    const int needed = std::max(total, viewHeight);
    const int slack = 4 * std::max(viewHeight, minimumReach);
    const int width = viewport()->width();
    if (m_content->width() != width || m_content->height() < needed || m_content->height() > needed + 2 * slack)
        m_content->resize(width, needed + slack);
    if (m_content->y() != -scrolled)
        m_content->move(0, -scrolled);
}

void RowsOnDemand::makeNextRowAhead()
{
    if (m_nextAhead < 0 || m_nextAhead >= rowCount() || m_rows[size_t(m_nextAhead)].widget) {
        m_aheadMaker->stop();
        return;
    }
    makeRow(m_nextAhead);
    layoutRows(); // places it and finds the next
}

void RowsOnDemand::followFocus(QWidget *focused)
{
    if (!focused || !viewport()->isAncestorOf(focused))
        return;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].widget && m_rows[i].widget->isAncestorOf(focused)) {
            ensureRowVisible(int(i));
            return;
        }
    }
}
