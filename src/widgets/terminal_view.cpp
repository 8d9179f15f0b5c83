#include "widgets/terminal_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>

TerminalView::TerminalView(QWidget *parent)
    : QWidget(parent), m_pages(new QStackedLayout(this)), m_placeholder(new QLabel(this)),
      m_console(new QPlainTextEdit(this))
{
    m_placeholder->setObjectName(QStringLiteral("terminalPlaceholder"));
    m_placeholder->setText(QStringLiteral("Esperando ejecución..."));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setProperty("role", QStringLiteral("terminalPlaceholder"));

    m_console->setObjectName(QStringLiteral("terminal"));
    m_console->setProperty("role", QStringLiteral("terminal"));
    m_console->setReadOnly(true);
    m_console->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_console->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_console->setMaximumBlockCount(0); // every line of the log stays visible
    m_console->setUndoRedoEnabled(false);
    m_console->setAccessibleName(QStringLiteral("Terminal"));

    m_pages->addWidget(m_placeholder);
    m_pages->addWidget(m_console);
}

bool TerminalView::isAtEnd() const
{
    const QScrollBar *bar = m_console->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void TerminalView::scrollToEnd()
{
    QScrollBar *bar = m_console->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TerminalView::reset()
{
    m_console->clear();
    m_shownLines = 0;
    m_firstLine.clear();
}

bool TerminalView::logWasReplaced(const QStringList &logs) const
{
    if (m_shownLines == 0)
        return false;
    return logs.size() < m_shownLines || logs.first() != m_firstLine;
}

bool TerminalView::showLines(const QStringList &logs)
{
    if (logWasReplaced(logs))
        reset();
    m_pages->setCurrentWidget(logs.isEmpty() ? static_cast<QWidget *>(m_placeholder) : m_console);
    if (logs.size() == m_shownLines)
        return false;

    const bool follow = isAtEnd();
    const int count = std::min<qsizetype>(logs.size() - m_shownLines, maxLinesPerUpdate);
    if (m_shownLines == 0)
        m_firstLine = logs.first();
    // One insertion for the whole slice: one layout pass instead of one per line.
    m_console->appendPlainText(logs.mid(m_shownLines, count).join(QLatin1Char('\n')));
    m_shownLines += count;
    if (follow)
        scrollToEnd();
    return m_shownLines < logs.size();
}
