#pragma once

#include <QPushButton>

// A full-width action button with an icon of the embedded set: filled in the primary colour for
// the main action, outlined for the others, or outlined in orange for an action that interrupts.
class WideButton : public QPushButton {
    Q_OBJECT

public:
    enum class Style { filled, outlined, warningOutlined };

    WideButton(const QString &objectName, const QString &text, const QString &iconName, Style style,
               QWidget *parent = nullptr, bool filledIcon = false);
};
