#include "widgets/terminal_view.h"

#include "ui/style_role.h"

#include "models/console_log.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextOption>

#include <algorithm>

TerminalView::TerminalView(QWidget *parent)
    : QWidget(parent), m_pages(new QStackedLayout(this)), m_placeholder(new QLabel(this)),
      m_console(new QPlainTextEdit(this))
{
    m_placeholder->setObjectName(QStringLiteral("terminalPlaceholder"));
    m_placeholder->setText(QStringLiteral("Esperando ejecución..."));
    m_placeholder->setAlignment(Qt::AlignCenter);
    StyleRoles::set(m_placeholder, StyleRole::terminalPlaceholder);

    m_console->setObjectName(QStringLiteral("terminal"));
    StyleRoles::set(m_console, StyleRole::terminal);
    m_console->setReadOnly(true);
    m_console->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long lines wrap at the edge, anywhere when a word is longer than the width.
    m_console->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_console->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_console->setMaximumBlockCount(0); // every line of the log stays visible
    m_console->setUndoRedoEnabled(false);
    m_console->setAccessibleName(QStringLiteral("Terminal"));

    // Growth of the text (or a narrower view wrapping more) keeps a following view at the end.
    connect(m_console->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (!m_movingItself && isFollowing())
            scrollToEnd();
    });

    m_nextSlice.setObjectName(QStringLiteral("terminalSlice"));
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(16); // one slice per frame
    connect(&m_nextSlice, &QTimer::timeout, this, &TerminalView::appendSlice);

    m_pages->addWidget(m_placeholder);
    m_pages->addWidget(m_console);
}

TerminalView::~TerminalView() = default;

bool TerminalView::isAtEnd() const
{
    const QScrollBar *bar = m_console->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

bool TerminalView::hasBacklog() const
{
    return m_log && (m_log->generation() != m_shownGeneration || m_shownLines < m_log->size());
}

bool TerminalView::isFollowing() const
{
    // The editor moves its scroll bar without telling (page keys, wheel), so whether the user
    // left the end is read from where the bar is: at the end, or still where the view last put it.
    const QScrollBar *bar = m_console->verticalScrollBar();
    return bar->value() >= bar->maximum() || (m_placedAtEnd && bar->value() == m_endPosition);
}

void TerminalView::scrollToEnd()
{
    QScrollBar *bar = m_console->verticalScrollBar();
    m_movingItself = true;
    bar->setValue(bar->maximum());
    m_movingItself = false;
    m_placedAtEnd = true;
    m_endPosition = bar->value();
}

void TerminalView::reset()
{
    m_console->clear();
    m_shownLines = 0;
    if (m_log)
        m_shownGeneration = m_log->generation();
    scrollToEnd();
}

void TerminalView::showLog(std::shared_ptr<const ConsoleLog> log)
{
    if (log != m_log) {
        m_log = std::move(log);
        reset();
    }
    if (!m_nextSlice.isActive()) // otherwise the next slice is already due this frame
        appendSlice();
}

void TerminalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    appendSlice();
}

void TerminalView::showPage()
{
    const bool empty = !m_log || m_log->isEmpty();
    m_pages->setCurrentWidget(empty ? static_cast<QWidget *>(m_placeholder) : m_console);
}

void TerminalView::appendSlice()
{
    if (!m_log)
        return;
    if (m_log->generation() != m_shownGeneration)
        reset(); // emptied for a new run
    // A hidden view does no text work; showEvent brings it up to date.
    if (!isVisible())
        return;
    showPage();
    const qsizetype backlog = m_log->size() - m_shownLines;
    if (backlog <= 0)
        return;
    const qsizetype count = std::min<qsizetype>(backlog, m_linesPerSlice);
    // One insertion for the whole slice: one layout pass instead of one per line. The editor
    // itself jumps to the end on every append; a user who scrolled up is put back where they were.
    const bool following = isFollowing();
    QScrollBar *bar = m_console->verticalScrollBar();
    const int position = bar->value();
    m_movingItself = true;
    QElapsedTimer took;
    took.start();
    m_console->appendPlainText(m_log->joinedLines(m_shownLines, count));
    // The next slice takes as many lines as this one's cost per line lets fit in the budget,
    // halfway between the old size and that, so one slow slice does not swing it.
    const qint64 tookNs = std::max<qint64>(took.nsecsElapsed(), 1);
    const qint64 fitting = count * std::chrono::nanoseconds(sliceBudget).count() / tookNs;
    m_linesPerSlice = int(std::clamp<qint64>((m_linesPerSlice + fitting) / 2, minLinesPerUpdate, maxLinesPerUpdate));
    m_movingItself = false;
    m_shownLines += count;
    if (following) {
        scrollToEnd();
    } else {
        m_placedAtEnd = false;
        m_movingItself = true;
        bar->setValue(position);
        m_movingItself = false;
    }
    if (m_shownLines < m_log->size())
        m_nextSlice.start();
}
