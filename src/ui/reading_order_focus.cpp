#include "ui/reading_order_focus.h"

#include <QList>
#include <QWidget>

namespace {

bool takesTabFocus(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// Collects the controls below `widget` in tree order. Where `current` (or the hidden part that
// holds it) lies in that order, `currentAt` gets the index of the first control after it.
void collect(QWidget *widget, const QWidget *current, QList<QWidget *> &controls, qsizetype &currentAt)
{
    for (QObject *child : widget->children()) {
        auto *childWidget = qobject_cast<QWidget *>(child);
        if (!childWidget || childWidget->isWindow())
            continue;
        if (childWidget == current || (current && childWidget->isAncestorOf(current) && !childWidget->isVisible()))
            currentAt = controls.size();
        if (!childWidget->isVisible())
            continue;
        if (takesTabFocus(childWidget))
            controls.append(childWidget);
        collect(childWidget, current, controls, currentAt);
    }
}

} // namespace

QWidget *ReadingOrderFocus::next(QWidget *root, QWidget *current, bool forward)
{
    QList<QWidget *> controls;
    qsizetype after = -1;
    collect(root, current, controls, after);
    if (controls.isEmpty())
        return current;
    const qsizetype count = controls.size();
    // The focus may sit on a part of a control (a proxy's inner field): count its control.
    qsizetype at = -1;
    for (QWidget *w = current; w && at < 0 && w != root; w = w->parentWidget())
        at = controls.indexOf(w);
    if (at >= 0)
        return controls.at((at + (forward ? 1 : count - 1)) % count);
    // A control that has just been hidden: the keyboard goes on from where it was.
    if (after >= 0)
        return controls.at((forward ? after : after - 1 + count) % count);
    return forward ? controls.first() : controls.last();
}
