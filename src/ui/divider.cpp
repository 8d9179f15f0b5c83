#include "ui/divider.h"

Divider::Divider(QWidget *parent, const QString &objectName) : QFrame(parent)
{
    setObjectName(objectName);
    setFrameShape(QFrame::HLine);
    setProperty("role", QStringLiteral("divider"));
}
