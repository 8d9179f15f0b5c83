#include "ui/reading_order_focus.h"

#include <QList>
#include <QWidget>

namespace {

bool takesTabFocus(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

void collect(QWidget *widget, QList<QWidget *> &controls)
{
    for (QObject *child : widget->children()) {
        auto *childWidget = qobject_cast<QWidget *>(child);
        if (!childWidget || childWidget->isWindow() || !childWidget->isVisible())
            continue;
        if (takesTabFocus(childWidget))
            controls.append(childWidget);
        collect(childWidget, controls);
    }
}

} // namespace

QWidget *ReadingOrderFocus::next(QWidget *root, QWidget *current, bool forward)
{
    QList<QWidget *> controls;
    collect(root, controls);
    if (controls.isEmpty())
        return current;
    // The focus may sit on a part of a control (a proxy's inner field): count its control.
    qsizetype at = -1;
    for (QWidget *w = current; w && at < 0 && w != root; w = w->parentWidget())
        at = controls.indexOf(w);
    if (at < 0)
        return forward ? controls.first() : controls.last();
    const qsizetype count = controls.size();
    return controls.at((at + (forward ? 1 : count - 1)) % count);
}
