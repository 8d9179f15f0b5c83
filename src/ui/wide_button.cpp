/*
 * Builds a push button that fills the available width at a fixed height. The style chosen at
 * construction decides both the icon's colour and the `variant` property that the style sheet
 * selects on.
 */
#include "ui/wide_button.h"

#include "ui/theme.h"

namespace {

QColor iconColor(WideButton::Style style)
{
    const Theme::Colors &c = Theme::colors();
    switch (style) {
    case WideButton::Style::filled: return c.onPrimary;
    case WideButton::Style::outlined: return c.primary;
    case WideButton::Style::warningOutlined: return c.warning;
    }
    return c.primary;
}

QString variant(WideButton::Style style)
{
    switch (style) {
    case WideButton::Style::filled: return QStringLiteral("filled");
    // Empty means that no variant is set, so an outlined button gets the style sheet's plain
    // button look.
    case WideButton::Style::outlined: return {};
    case WideButton::Style::warningOutlined: return QStringLiteral("warningOutlined");
    }
    return {};
}

} // namespace

WideButton::WideButton(const QString &objectName, const QString &text, const QString &iconName, Style style,
                       QWidget *parent, bool filledIcon)
    : QPushButton(text, parent)
{
    setObjectName(objectName);
    setIcon(Theme::icon(iconName, iconColor(style), filledIcon));
    setIconSize(QSize(20, 20));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(40);
    // Set before the button is first polished, so no repolish is needed.
    if (const QString name = variant(style); !name.isEmpty())
        setProperty("variant", name);
}

