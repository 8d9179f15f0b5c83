#include "widgets/bottom_navigation_bar.h"

#include "ui/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

BottomNavigationBar::BottomNavigationBar(const QList<Destination> &destinations, QWidget *parent)
    : QFrame(parent), m_destinations(destinations), m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("bottomNavigation"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 8);
    layout->addStretch();
    for (int i = 0; i < m_destinations.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String("nav_") + m_destinations[i].label);
        button->setProperty("role", QStringLiteral("navDestination"));
        button->setText(m_destinations[i].label);
        button->setAccessibleName(m_destinations[i].label);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(24, 24));
        button->setCheckable(true);
        button->setMinimumWidth(110);
        m_group->addButton(button, i);
        m_buttons.append(button);
        layout->addWidget(button);
        if (i + 1 < m_destinations.size())
            layout->addSpacing(24);
    }
    layout->addStretch();
    if (!m_buttons.isEmpty())
        m_buttons.first()->setChecked(true);
    refreshIcons();
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        refreshIcons();
        Q_EMIT destinationSelected(index);
    });
}

int BottomNavigationBar::selectedIndex() const
{
    return m_group->checkedId();
}

void BottomNavigationBar::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_buttons.size() || index == selectedIndex())
        return;
    m_buttons[index]->setChecked(true);
    refreshIcons();
    Q_EMIT destinationSelected(index);
}

void BottomNavigationBar::refreshIcons()
{
    const Theme::Colors &c = Theme::colors();
    for (int i = 0; i < m_buttons.size(); ++i) {
        const bool selected = m_buttons[i]->isChecked();
        m_buttons[i]->setIcon(Theme::icon(m_destinations[i].iconName,
                                          selected ? c.onPrimaryContainer : c.onSurfaceVariant, selected));
    }
}
