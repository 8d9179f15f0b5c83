/*
 * Sets up a flat tool button by way of the same setters that callers use later, so the colour
 * fallback and the accessible name apply from the start.
 */
#include "ui/icon_button.h"

#include "ui/theme.h"

IconButton::IconButton(const QString &objectName, const QString &iconName, const QString &toolTip, QWidget *parent,
                       QColor color, int iconSize)
    : QToolButton(parent)
{
    setObjectName(objectName);
    setIconSize(QSize(iconSize, iconSize));
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    if (!iconName.isEmpty())
        setIconName(iconName, color);
    setToolTipText(toolTip);
}

void IconButton::setIconName(const QString &iconName, QColor color, bool filled)
{
    // A default-constructed QColor is invalid, so leaving the colour out selects the theme's
    // onSurfaceVariant.
    setIcon(Theme::icon(iconName, color.isValid() ? color : Theme::colors().onSurfaceVariant, filled));
}

void IconButton::setToolTipText(const QString &toolTip)
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
}
