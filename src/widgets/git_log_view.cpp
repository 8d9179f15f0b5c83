/*
 * Shows log lines in a read-only text document, one text block per line, so a line's index is also
 * its block number. The colour is chosen from the text when a line is appended and stored in the
 * document, where it can be read back. The line counter must stay in step with the blocks, so
 * lines should be added and removed only through appendLine and clearLines.
 */
#include "widgets/git_log_view.h"

#include "ui/style_role.h"

#include "ui/theme.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>

GitLogView::GitLogView(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("gitLog"));
    StyleRoles::set(this, StyleRole::terminal);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    setFont(font);
    setAccessibleName(QStringLiteral("Logs"));
}

GitLogView::Tone GitLogView::toneOf(const QString &line)
{
    // Failure is tested first, so a line holding both "✓" and "ERROR" is an error.
    if (line.contains(QLatin1String("ERROR")) || line.contains(QStringLiteral("❌")))
        return Tone::error;
    if (line.contains(QStringLiteral("✓")) || line.contains(QLatin1String("exitoso")))
        return Tone::success;
    return Tone::plain;
}

QColor GitLogView::colorOf(Tone tone)
{
    const Theme::Colors &c = Theme::colors();
    switch (tone) {
    case Tone::error: return c.terminalError;
    case Tone::success: return c.terminalSuccess;
    case Tone::plain: break;
    }
    return c.terminalText;
}

void GitLogView::appendLine(const QString &line)
{
    // The format goes on the block as well as on the text, because lineColor reads it from the
    // block.
    QTextCharFormat format;
    format.setForeground(colorOf(toneOf(line)));
    // Read-only mode stops the user's typing, not edits through a cursor. A new cursor starts at
    // the top, hence the move to the end.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (m_lineCount > 0)
        cursor.insertBlock(QTextBlockFormat(), format);
    else
        cursor.setBlockCharFormat(format);
    // A message of several lines (the unreachable-server error) stays one line of the log.
    QString text = line;
    text.replace(u'\n', QChar::LineSeparator);
    cursor.insertText(text, format);
    ++m_lineCount;
}

void GitLogView::clearLines()
{
    clear();
    // A cleared document still holds one empty block; a count of zero makes the next appendLine
    // fill it instead of adding a second.
    m_lineCount = 0;
}

QString GitLogView::lineText(int index) const
{
    // An index without a block gives empty text.
    QString text = document()->findBlockByNumber(index).text();
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

QColor GitLogView::lineColor(int index) const
{
    return document()->findBlockByNumber(index).charFormat().foreground().color();
}
