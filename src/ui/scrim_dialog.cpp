/*
 * Runs a dialog over a dimmed window without Qt's modality. exec() puts a Scrim on the parent's
 * window, shows the dialog and waits in a local event loop; a click or Escape on the scrim rejects
 * the dialog, whose finished signal ends the loop. Deleting the scrim then gives the keyboard
 * focus back. openOver() finds an open dialog through the scrim's object name.
 */
#include "ui/scrim_dialog.h"

#include "ui/style_role.h"
#include "ui/theme.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace {

const char *const scrimName = "dialogScrim";

// Covers the whole window beneath an open dialog: dims it, takes its mouse and keyboard input,
// and closes the dialog when it is clicked. It follows the window's size while it lives.
class Scrim : public QWidget {
public:
    // The old focus widget is read here, before setFocus() below moves the focus to the scrim.
    Scrim(QWidget *window, QDialog *dialog) : QWidget(window), m_dialog(dialog), m_previousFocus(window->focusWidget())
    {
        setObjectName(QLatin1String(scrimName));
        // The window's content has to show through the translucent fill.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(window->rect());
        window->installEventFilter(this);
        raise();
        show();
        // The window's keyboard focus waits here, so a key typed into the window beneath (after
        // the user activates it) reaches nothing there.
        setFocus(Qt::OtherFocusReason);
    }

    ~Scrim() override
    {
        if (m_previousFocus)
            m_previousFocus->setFocus(Qt::OtherFocusReason);
    }

    QDialog *dialog() const { return m_dialog; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::colors().scrim);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // An event left unaccepted would travel on to the window beneath, so every input handler
        // here accepts.
        event->accept();
        if (m_dialog)
            m_dialog->reject();
    }

    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    // The default handler would call mousePressEvent() and reject a second time.
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

    void keyPressEvent(QKeyEvent *event) override
    {
        event->accept();
        if (event->key() == Qt::Key_Escape && m_dialog)
            m_dialog->reject();
    }

    void keyReleaseEvent(QKeyEvent *event) override { event->accept(); }
    bool focusNextPrevChild(bool) override { return true; } // Tab stays here

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The resize is only observed, not consumed, so the window still handles it.
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_previousFocus;
};

} // namespace

ScrimDialog::ScrimDialog(QWidget *parent, bool dismissible) : QDialog(parent), m_dismissible(dismissible)
{
    setModal(true);
}

int ScrimDialog::exec()
{
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a visible window there is nothing to cover, so the ordinary modal exec() runs.
    if (!m_dismissible || !window || !window->isVisible())
        return QDialog::exec();

    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    // Closing must not delete the dialog before its result is read below; the deletion is made up
    // for at the end.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::NonModal);
    setResult(0);
    QPointer<ScrimDialog> self(this);
    // On the heap: the window may go away while the dialog is open, and takes the scrim along.
    QPointer<Scrim> scrim = new Scrim(window, this);
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    // If the dialog was already closed while being shown, finished has been emitted and the loop
    // would wait for it forever.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    delete scrim.data();
    // The dialog was destroyed while the loop ran, so none of its members may be touched.
    if (!self)
        return QDialog::Rejected;
    const int answer = result();
    if (deleteOnClose)
        deleteLater();
    return answer;
}

ScrimDialog *ScrimDialog::openOver(QWidget *window)
{
    if (!window)
        return nullptr;
    const QList<QWidget *> scrims = window->findChildren<QWidget *>(QLatin1String(scrimName), Qt::FindDirectChildrenOnly);
    for (QWidget *scrim : scrims) {
        // Scrim has no Q_OBJECT, so the cast relies on no other direct child bearing its name. The
        // visibility test passes over a dialog that has closed but whose scrim is not yet deleted.
        if (auto *dialog = qobject_cast<ScrimDialog *>(static_cast<Scrim *>(scrim)->dialog()); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QHBoxLayout *ScrimDialog::headingRow(const QString &iconName, const QString &title)
{
    // The row has no parent yet: the caller must add it to a layout. The labels belong to the
    // dialog.
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(Theme::iconPixmap(iconName, Theme::colors().primary, 26));
    auto *heading = new QLabel(title, this);
    StyleRoles::set(heading, StyleRole::heading);
    row->addWidget(icon);
    row->addWidget(heading, 1);
    return row;
}
