/*
 * Filters the events of the whole application and turns a plain Enter press on a focused, enabled
 * button into a click. Repeated install() calls keep the first filter, which the application owns.
 */
#include "ui/enter_key_activation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

void EnterKeyActivation::install(QApplication &app)
{
    static EnterKeyActivation *filter = nullptr;
    if (filter)
        return;
    filter = new EnterKeyActivation(&app);
    app.installEventFilter(filter);
}

bool EnterKeyActivation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && button && button->hasFocus() && button->isEnabled() && key->modifiers() == Qt::NoModifier) {
            button->click();
            // Consuming the event keeps the button or its dialog from acting on the same press
            // again.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
