#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

// A button that shows only an icon of the embedded set. Its tooltip says what it does and is
// also its accessible name, so screen readers and keyboard users find it by the same words; it
// takes the keyboard focus with Tab like any other control.
class IconButton : public QToolButton {
    Q_OBJECT

public:
    IconButton(const QString &objectName, const QString &iconName, const QString &toolTip, QWidget *parent = nullptr,
               QColor color = {}, int iconSize = 20);

    // Changes the icon (and its colour) in place, for buttons whose meaning changes.
    void setIconName(const QString &iconName, QColor color = {}, bool filled = false);
    // Changes the tooltip and with it the accessible name.
    void setToolTipText(const QString &toolTip);
};
