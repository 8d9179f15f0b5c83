/*
 * Filters the events of the whole application and, while the dialog is visible, turns a mouse
 * press on another window into a rejection, swallowing that press.
 */
#include "widgets/outside_click_closer.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>

OutsideClickCloser::OutsideClickCloser(QDialog *dialog) : QObject(dialog), m_dialog(dialog)
{
    // A filter on the dialog alone would miss presses that go to other windows.
    qApp->installEventFilter(this);
}

bool OutsideClickCloser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_dialog->isVisible()) {
        // Only the dialog's own window and what it opens (menus, pop-ups) count as inside.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow() && widget != m_dialog && !m_dialog->isAncestorOf(widget)
            && !(widget->windowFlags() & Qt::Popup)) {
            m_dialog->reject();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
