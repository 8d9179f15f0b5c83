/*
 * Builds a framed column whose header row, once asked for, goes in at index 0 and so stays above
 * content added earlier. The row holds the icon, the title, the widgets beside it, a stretch, and
 * then the widgets at the right end. setHeader() must run before either method that adds to the
 * row, since both use the layout it creates.
 */
#include "ui/card.h"

#include "ui/style_role.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int headerIconSize = 24;
} // namespace

Card::Card(const QString &objectName, QWidget *parent) : QFrame(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(objectName);
    StyleRoles::set(this, StyleRole::card);
    m_layout->setContentsMargins(20, 16, 20, 20);
    m_layout->setSpacing(12);
}

QLabel *Card::setHeader(const QString &title, const QString &iconName, TitleStyle style)
{
    m_header = new QWidget(this);
    m_header->setObjectName(objectName() + QLatin1String("Header"));
    m_headerLayout = new QHBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(10);
    if (!iconName.isEmpty()) {
        auto *icon = new QLabel(m_header);
        icon->setPixmap(Theme::iconPixmap(iconName, Theme::colors().primary, headerIconSize, true));
        m_headerLayout->addWidget(icon);
    }
    auto *heading = new QLabel(title, m_header);
    heading->setObjectName(objectName() + QLatin1String("Title"));
    // With ownFont no role is set; the caller styles the returned label.
    if (style == TitleStyle::heading)
        StyleRoles::set(heading, StyleRole::heading);
    m_headerLayout->addWidget(heading);
    m_headerLayout->addStretch();
    m_layout->insertWidget(0, m_header);
    return heading;
}

void Card::addBesideTitle(QWidget *widget)
{
    Q_ASSERT(m_headerLayout);
    // Right before the stretch: after the title and whatever came beside it earlier.
    int stretch = 0;
    // With an icon, a title and one chip the stretch is at index 3, so the new widget takes 3 and
    // the stretch moves to 4.
    while (stretch < m_headerLayout->count() && !m_headerLayout->itemAt(stretch)->spacerItem())
        ++stretch;
    widget->setParent(m_header);
    m_headerLayout->insertWidget(stretch, widget);
}

void Card::addAtHeaderEnd(QWidget *widget)
{
    Q_ASSERT(m_headerLayout);
    widget->setParent(m_header);
    m_headerLayout->addWidget(widget);
}
