/*
 * Shows a list of runs as a row of small coloured buttons and reports the folder of the one
 * clicked. setRuns throws the old buttons away and builds new ones, which take their colour and
 * texts from the strip's static helpers. The layout is the only record of the buttons: cells()
 * reads them back from it, and the stretch added at construction has to stay behind them.
 */
#include "widgets/run_strip.h"

#include "services/evidence_scanner.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>

using namespace Qt::StringLiterals;

namespace {

constexpr int cellWidth = 12;
constexpr int cellHeight = 26;

// One run of the strip: a rounded block in its outcome's colour, ringed while it has the focus.
class RunCell : public QAbstractButton {
public:
    // The block's colour is looked up once, here, while the focus ring asks the theme at every
    // paint.
    RunCell(const RunTrends::StripRun &run, QWidget *parent) : QAbstractButton(parent), m_color(RunStrip::colorOf(run.cell))
    {
        setObjectName(u"runCell"_s);
        setFixedSize(cellWidth, cellHeight);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        const QString text = RunStrip::runText(run);
        setAccessibleName(text);
        setToolTip(text);
        setProperty("outcome", RunStrip::outcomeText(run.cell));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset turns the 12 by 26 cell into a 9 by 23 block and leaves the border free for
        // the focus ring.
        const QRectF block = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(underMouse() ? m_color.darker(115) : m_color);
        painter.drawRoundedRect(block, 3, 3);
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Theme::colors().onSurface, 1.5));
            // A pen 1.5 wide centred 0.75 inside the edge reaches exactly from the widget's border
            // to the block, so the ring is not clipped.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
    }

    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        // paintEvent picks the darker shade from underMouse(), so entering and leaving each need a
        // repaint.
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QColor m_color;
};

} // namespace

RunStrip::RunStrip(QWidget *parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    setObjectName(u"runStrip"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(3);
    // Takes up the spare width, which keeps the cells packed to the left.
    m_layout->addStretch();
}

QColor RunStrip::colorOf(RunTrends::Cell cell)
{
    const Theme::Colors &colors = Theme::colors();
    switch (cell) {
    case RunTrends::Cell::passed: return colors.success;
    case RunTrends::Cell::failed: return colors.error;
    case RunTrends::Cell::cancelled: return colors.warning;
    case RunTrends::Cell::flaky: return colors.chipPurple;
    }
    return colors.grey;
}

QString RunStrip::outcomeText(RunTrends::Cell cell)
{
    switch (cell) {
    case RunTrends::Cell::passed: return u"correcta"_s;
    case RunTrends::Cell::failed: return u"fallida"_s;
    case RunTrends::Cell::cancelled: return u"cancelada"_s;
    case RunTrends::Cell::flaky: return u"inestable"_s;
    }
    return {};
}

QString RunStrip::runText(const RunTrends::StripRun &run)
{
    QStringList parts{outcomeText(run.cell)};
    if (!run.failureCause.isEmpty())
        parts.append(run.failureCause);
    // Only a missing duration is left out.
    if (run.durationMs)
        parts.append(EvidenceScanner::formatDuration(*run.durationMs));
    return run.at.toString(u"dd/MM/yyyy HH:mm"_s) + u": "_s + parts.join(u", "_s);
}

QString RunStrip::countsText(const QList<RunTrends::StripRun> &runs)
{
    // An outcome's numeric value is its index here, so the values must stay within 0 to 3; a
    // further outcome needs a longer array.
    int counts[4] = {0, 0, 0, 0};
    for (const RunTrends::StripRun &run : runs)
        ++counts[int(run.cell)];
    return u"%1 ejecuciones: %2 correctas, %3 inestables, %4 fallidas, %5 canceladas"_s.arg(runs.size())
        .arg(counts[int(RunTrends::Cell::passed)])
        .arg(counts[int(RunTrends::Cell::flaky)])
        .arg(counts[int(RunTrends::Cell::failed)])
        .arg(counts[int(RunTrends::Cell::cancelled)]);
}

void RunStrip::setRuns(const QString &scriptKey, const QList<RunTrends::StripRun> &runs)
{
    // cells() returns a list of its own, so deleting while walking it is fine. A deleted widget
    // leaves the layout at once, which puts the stretch back at index 0 before the insertions
    // below.
    for (QAbstractButton *cell : cells())
        delete cell;
    m_runs = runs;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        auto *cell = new RunCell(runs.at(i), this);
        // The click handler keeps its own copy of the path, as it outlives the list passed in.
        const QString path = runs.at(i).folderPath;
        connect(cell, &QAbstractButton::clicked, this, [this, path] { Q_EMIT runOpened(path); });
        // Inserting at i keeps list order and pushes the stretch along: three runs take places 0
        // to 2 and the stretch ends at 3.
        m_layout->insertWidget(int(i), cell);
    }
    setAccessibleName(u"Últimas ejecuciones de "_s + scriptKey);
    setAccessibleDescription(countsText(runs));
}

QList<QAbstractButton *> RunStrip::cells() const
{
    QList<QAbstractButton *> found;
    for (int i = 0; i < m_layout->count(); ++i) {
        // The stretch has no widget; the cast then yields null and it is skipped.
        if (auto *cell = qobject_cast<QAbstractButton *>(m_layout->itemAt(i)->widget()))
            found.append(cell);
    }
    return found;
}
