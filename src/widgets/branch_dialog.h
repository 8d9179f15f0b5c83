#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;

// Asks for the branch to switch to; it starts with the current branch.
class BranchDialog : public QDialog {
    Q_OBJECT

public:
    explicit BranchDialog(const QString &currentBranch, QWidget *parent = nullptr);

    // The text exactly as typed when "Cambiar" closes the dialog; nothing when it is cancelled.
    static std::optional<QString> ask(QWidget *parent, const QString &currentBranch);

private:
    QLineEdit *m_branch;
};
