/*
 * Ties widgets to style sheet rules through their dynamic `role` property. set() stores the text
 * that name() gives for a role, clear() removes the property, and both then have repolish() renew
 * the look. A widget holds one role at a time, since setting another overwrites the first.
 */
#include "ui/style_role.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

QString StyleRoles::name(StyleRole role)
{
    // There is no default case, so compilers that check enum switches can warn when a new role
    // lacks its text. The empty string below is reached only by a value outside the enum.
    switch (role) {
    case StyleRole::badge: return QStringLiteral("badge");
    case StyleRole::box: return QStringLiteral("box");
    case StyleRole::caption: return QStringLiteral("caption");
    case StyleRole::card: return QStringLiteral("card");
    case StyleRole::chip: return QStringLiteral("chip");
    case StyleRole::cleanup: return QStringLiteral("cleanup");
    case StyleRole::divider: return QStringLiteral("divider");
    case StyleRole::errorText: return QStringLiteral("errorText");
    case StyleRole::expansionHeader: return QStringLiteral("expansionHeader");
    case StyleRole::expansionPanel: return QStringLiteral("expansionPanel");
    case StyleRole::fieldError: return QStringLiteral("fieldError");
    case StyleRole::heading: return QStringLiteral("heading");
    case StyleRole::infoHeadline: return QStringLiteral("infoHeadline");
    case StyleRole::matchCount: return QStringLiteral("matchCount");
    case StyleRole::navDestination: return QStringLiteral("navDestination");
    case StyleRole::note: return QStringLiteral("note");
    case StyleRole::notification: return QStringLiteral("notification");
    case StyleRole::primaryIcon: return QStringLiteral("primaryIcon");
    case StyleRole::scriptList: return QStringLiteral("scriptList");
    case StyleRole::secondary: return QStringLiteral("secondary");
    case StyleRole::segment: return QStringLiteral("segment");
    case StyleRole::statValue: return QStringLiteral("statValue");
    case StyleRole::strong: return QStringLiteral("strong");
    case StyleRole::terminal: return QStringLiteral("terminal");
    case StyleRole::terminalPlaceholder: return QStringLiteral("terminalPlaceholder");
    case StyleRole::title: return QStringLiteral("title");
    }
    return {};
}

namespace {
void repolish(QWidget *widget)
{
    // A widget not yet polished is left alone: Qt polishes it before it is first shown and reads
    // the property then. For the others, the old styling must be taken off before the new rules
    // are applied.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}
} // namespace

void StyleRoles::set(QWidget *widget, StyleRole role)
{
    widget->setProperty("role", name(role));
    repolish(widget);
}

void StyleRoles::clear(QWidget *widget)
{
    // An invalid QVariant removes a dynamic property altogether, so selectors on `role` stop
    // matching.
    widget->setProperty("role", QVariant());
    repolish(widget);
}
