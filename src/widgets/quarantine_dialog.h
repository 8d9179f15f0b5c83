#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

#include <optional>

class QDateEdit;
class QLineEdit;
class QPushButton;

// Asks for what a script's quarantine needs: its last day (today at the earliest) and why. Tests
// answer it through setNextAnswer instead of waiting for a window to click.
class QuarantineDialog : public QDialog {
    Q_OBJECT

public:
    struct Answer {
        QDate until;
        QString reason;
    };

    QuarantineDialog(const QString &scriptName, const QDate &today, QWidget *parent = nullptr);

    // Nothing when the user cancels.
    static std::optional<Answer> ask(QWidget *parent, const QString &scriptName, const QDate &today);
    // The next ask() returns this at once without showing anything; used once.
    static void setNextAnswer(std::optional<Answer> answer);

    Answer answer() const;

private:
    QDateEdit *m_until = nullptr;
    QLineEdit *m_reason = nullptr;
    QPushButton *m_confirm = nullptr;
};
