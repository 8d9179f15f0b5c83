/*
 * Makes a horizontal frame line that takes its look from the divider role.
 */
#include "ui/divider.h"

#include "ui/style_role.h"

Divider::Divider(QWidget *parent, const QString &objectName) : QFrame(parent)
{
    setObjectName(objectName);
    setFrameShape(QFrame::HLine);
    StyleRoles::set(this, StyleRole::divider);
}
