#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// A run's saved console, read-only, with the terminal's look and a search: the matches are
// highlighted, counted, and Enter (or the arrows) walks from one to the next.
class ConsoleViewerDialog : public QDialog {
    Q_OBJECT

public:
    ConsoleViewerDialog(const QString &title, const QStringList &lines, QWidget *parent = nullptr);

    // Highlights every occurrence (case ignored) and moves to the first; answers the count.
    int search(const QString &text);
    void findNext();
    void findPrevious();
    int matchCount() const { return m_matchCount; }
    QPlainTextEdit *console() const { return m_console; }

private:
    void showCount();

    QPlainTextEdit *m_console;
    QLineEdit *m_searchField;
    QLabel *m_countLabel;
    int m_matchCount = 0;
};
