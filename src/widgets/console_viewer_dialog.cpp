#include "widgets/console_viewer_dialog.h"

#include "ui/style_role.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Past this many highlighted matches the view stops marking more: the count stays exact.
constexpr int maxHighlights = 2000;
} // namespace

ConsoleViewerDialog::ConsoleViewerDialog(const QString &title, const QStringList &lines, QWidget *parent)
    : QDialog(parent), m_console(new QPlainTextEdit(this)), m_searchField(new QLineEdit(this)),
      m_countLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("consoleViewerDialog"));
    setWindowTitle(QStringLiteral("Consola · ") + title);
    resize(1000, 680);

    m_searchField->setObjectName(QStringLiteral("consoleSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Buscar en la consola"));
    m_searchField->setAccessibleName(QStringLiteral("Buscar en la consola"));
    m_searchField->setClearButtonEnabled(true);
    m_countLabel->setObjectName(QStringLiteral("consoleMatchCount"));
    m_countLabel->setMinimumWidth(120);

    auto *previous = new QToolButton(this);
    previous->setObjectName(QStringLiteral("consolePreviousMatch"));
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(QStringLiteral("Anterior"));
    previous->setAccessibleName(QStringLiteral("Anterior"));
    auto *next = new QToolButton(this);
    next->setObjectName(QStringLiteral("consoleNextMatch"));
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(QStringLiteral("Siguiente"));
    next->setAccessibleName(QStringLiteral("Siguiente"));

    m_console->setObjectName(QStringLiteral("consoleViewer"));
    StyleRoles::set(m_console, StyleRole::terminal);
    m_console->setReadOnly(true);
    m_console->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_console->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_console->setUndoRedoEnabled(false);
    m_console->setAccessibleName(QStringLiteral("Consola"));
    m_console->setPlainText(lines.isEmpty() ? QStringLiteral("Sin consola guardada.") : lines.join(u'\n'));

    auto *close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("consoleCloseButton"));
    close->setAutoDefault(false);

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(m_searchField, 1);
    searchRow->addWidget(m_countLabel);
    searchRow->addWidget(previous);
    searchRow->addWidget(next);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(m_console, 1);
    layout->addLayout(buttons);

    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { search(text); });
    connect(m_searchField, &QLineEdit::returnPressed, this, &ConsoleViewerDialog::findNext);
    connect(next, &QToolButton::clicked, this, &ConsoleViewerDialog::findNext);
    connect(previous, &QToolButton::clicked, this, &ConsoleViewerDialog::findPrevious);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(m_searchField, previous);
    setTabOrder(previous, next);
    setTabOrder(next, m_console);
    setTabOrder(m_console, close);
    m_searchField->setFocus();
}

int ConsoleViewerDialog::search(const QString &text)
{
    if (m_searchField->text() != text) { // asked from outside: the field shows what is searched
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(text);
    }
    QList<QTextEdit::ExtraSelection> highlights;
    m_matchCount = 0;
    if (!text.isEmpty()) {
        QTextDocument *document = m_console->document();
        QTextCharFormat format;
        format.setBackground(palette().color(QPalette::Highlight));
        format.setForeground(palette().color(QPalette::HighlightedText));
        for (QTextCursor at = document->find(text); !at.isNull(); at = document->find(text, at)) {
            ++m_matchCount;
            if (highlights.size() < maxHighlights)
                highlights.append({at, format});
        }
    }
    m_console->setExtraSelections(highlights);
    m_console->moveCursor(QTextCursor::Start);
    if (m_matchCount > 0)
        m_console->find(text);
    showCount();
    return m_matchCount;
}

void ConsoleViewerDialog::findNext()
{
    const QString text = m_searchField->text();
    if (text.isEmpty() || m_matchCount == 0)
        return;
    if (!m_console->find(text)) {
        m_console->moveCursor(QTextCursor::Start); // wrap around
        m_console->find(text);
    }
}

void ConsoleViewerDialog::findPrevious()
{
    const QString text = m_searchField->text();
    if (text.isEmpty() || m_matchCount == 0)
        return;
    if (!m_console->find(text, QTextDocument::FindBackward)) {
        m_console->moveCursor(QTextCursor::End);
        m_console->find(text, QTextDocument::FindBackward);
    }
}

void ConsoleViewerDialog::showCount()
{
    if (m_searchField->text().isEmpty())
        m_countLabel->clear();
    else if (m_matchCount == 1)
        m_countLabel->setText(QStringLiteral("1 coincidencia"));
    else
        m_countLabel->setText(QStringLiteral("%1 coincidencias").arg(m_matchCount));
}
