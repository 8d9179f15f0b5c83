#pragma once

#include <QDialog>

// A dialog that sits over its window the way a Material dialog sits over its scrim: the window
// beneath is dimmed and takes no input while the dialog is open, and a click on it closes the
// dialog (reject). A dialog that is not dismissible runs as an ordinary modal dialog.
//
// Qt drops every mouse press on a window that a modal dialog blocks before any event filter can
// see it, so a dismissible dialog is not a Qt modal window: the scrim, a child widget covering the
// whole window beneath, blocks that window's mouse and keyboard input instead and is the one
// that sees the click beside the dialog.
class QHBoxLayout;

class ScrimDialog : public QDialog {
    Q_OBJECT

public:
    explicit ScrimDialog(QWidget *parent = nullptr, bool dismissible = true);

    bool isDismissible() const { return m_dismissible; }
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }

    // Shows the dialog and waits until it is closed, as QDialog::exec() does.
    int exec() override;

    // The dismissible dialog that is open over `window`, if any (keyboard shortcuts, tests).
    static ScrimDialog *openOver(QWidget *window);

protected:
    // The dialog's heading: an icon in the primary colour and the title, as one row.
    QHBoxLayout *headingRow(const QString &iconName, const QString &title);

private:
    bool m_dismissible;
};
