#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

// The console of an execution: a read-only monospace view that only ever appends the lines it
// has not shown yet, so a long log costs nothing on each redraw. It follows the end while the
// user is at the end, and stays where the user scrolled to otherwise.
class TerminalView : public QWidget {
    Q_OBJECT

public:
    // At most this many lines are appended per call; a larger backlog is taken in slices so the
    // event loop keeps running while a long log is shown for the first time.
    static constexpr int maxLinesPerUpdate = 500;

    explicit TerminalView(QWidget *parent = nullptr);

    // Shows `logs`, appending what is new. A log that was emptied (or replaced) since the last
    // call starts the view again. Returns true when lines remain to be appended.
    bool showLines(const QStringList &logs);
    // Forgets everything shown: the next showLines starts from the first line.
    void reset();

    int shownLineCount() const { return m_shownLines; }
    bool isAtEnd() const;
    void scrollToEnd();
    QPlainTextEdit *console() const { return m_console; }

private:
    bool logWasReplaced(const QStringList &logs) const;

    QStackedLayout *m_pages;
    QLabel *m_placeholder;
    QPlainTextEdit *m_console;
    int m_shownLines = 0;
    QString m_firstLine; // tells a refilled log from the one shown
};
