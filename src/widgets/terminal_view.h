#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class ConsoleLog;
class QLabel;
class QPlainTextEdit;
class QStackedLayout;

// The console of an execution: a read-only monospace view of its log that wraps long lines and
// only ever appends the lines it has not shown yet, so a long log costs nothing on each redraw.
// It follows the end while the user is at the end (and from the start of a run), stays where the
// user scrolled to otherwise, and follows again once the user is back at the end. While hidden
// it does no text work at all; it catches up when shown.
class TerminalView : public QWidget {
    Q_OBJECT

public:
    // At most this many lines are appended per frame; a larger backlog is taken a slice per
    // frame so the event loop keeps running while a long log is shown for the first time.
    static constexpr int maxLinesPerUpdate = 500;
    // Fewer when long lines (which wrap and so must be laid out) make a slice cost more than
    // this: the rest of the frame is left for painting and reading the runs' output.
    static constexpr std::chrono::microseconds sliceBudget{4000};
    static constexpr int minLinesPerUpdate = 32;

    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    // Shows `log`, appending what is new now and the rest of a backlog on the next frames. A log
    // that was emptied (or another log) since the last call starts the view again.
    void showLog(std::shared_ptr<const ConsoleLog> log);
    // Forgets everything shown and follows the end again: the next lines start from the first.
    void reset();

    int shownLineCount() const { return int(m_shownLines); }
    // Lines of the log not shown yet.
    bool hasBacklog() const;
    bool isAtEnd() const;
    bool isFollowing() const;
    void scrollToEnd();
    QPlainTextEdit *console() const { return m_console; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void appendSlice();
    void showPage();

    QStackedLayout *m_pages;
    QLabel *m_placeholder;
    QPlainTextEdit *m_console;
    std::shared_ptr<const ConsoleLog> m_log;
    quint64 m_shownGeneration = 0;
    qsizetype m_shownLines = 0;
    bool m_placedAtEnd = true;   // the view put the scroll bar at the end, at m_endPosition
    int m_endPosition = 0;
    bool m_movingItself = false; // the view, not the user, is moving the scroll bar
    int m_linesPerSlice = maxLinesPerUpdate; // what fits in the budget, learnt from the last slices
    QTimer m_nextSlice;
};
