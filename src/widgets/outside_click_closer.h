#pragma once

#include <QObject>

class QDialog;

// Closes a modal dialog (reject) when the user clicks outside it, as a scrim would.
class OutsideClickCloser : public QObject {
    Q_OBJECT

public:
    explicit OutsideClickCloser(QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDialog *m_dialog;
};
