#pragma once

#include <QString>

#include <array>

class QWidget;

// What a widget is for the style sheet, which selects on its `role` property: one rule per role.
enum class StyleRole {
    badge,
    box,
    caption,
    card,
    chip,
    cleanup,
    divider,
    errorText,
    expansionHeader,
    expansionPanel,
    fieldError,
    heading,
    infoHeadline,
    matchCount,
    navDestination,
    note,
    notification,
    primaryIcon,
    scriptList,
    secondary,
    segment,
    statValue,
    strong,
    terminal,
    terminalPlaceholder,
    title,
};

namespace StyleRoles {
// Every role, for the check that the style sheet has a rule for each.
inline constexpr std::array all{
    StyleRole::badge,        StyleRole::box,          StyleRole::caption,         StyleRole::card,
    StyleRole::chip,         StyleRole::cleanup,      StyleRole::divider,         StyleRole::errorText,
    StyleRole::expansionHeader, StyleRole::expansionPanel, StyleRole::fieldError, StyleRole::heading,
    StyleRole::infoHeadline, StyleRole::matchCount,   StyleRole::navDestination,  StyleRole::note,
    StyleRole::notification, StyleRole::primaryIcon,  StyleRole::scriptList,      StyleRole::secondary,
    StyleRole::segment,      StyleRole::statValue,    StyleRole::strong,          StyleRole::terminal,
    StyleRole::terminalPlaceholder, StyleRole::title,
};
// The value of the `role` property, as the style sheet writes it.
QString name(StyleRole role);
// Gives the widget its role and draws it again with it when it was already drawn.
void set(QWidget *widget, StyleRole role);
// Takes the role away (the widget is styled by its other properties then).
void clear(QWidget *widget);
} // namespace StyleRoles
