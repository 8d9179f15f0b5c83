#include "widgets/bottom_navigation_bar.h"

#include "ui/style_role.h"

#include "ui/theme.h"

#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

const char *const destinationClass = "NavigationDestinationButton";

// One destination: a tool button that stays pressed while its screen is shown.
class NavigationDestinationButton : public QToolButton {
    Q_OBJECT

public:
    using QToolButton::QToolButton;
};

// Screen readers see a destination as a page tab, selected while its screen is shown, whose
// press action chooses it, as a click or the keyboard does. (As a checkable button it would be
// a check box whose toggle action leaves the screen as it is.)
class DestinationAccessible : public QAccessibleWidget {
public:
    explicit DestinationAccessible(QToolButton *button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->accessibleName().isEmpty() ? button()->text() : button()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

    void doAction(const QString &name) override
    {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *destinationAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(destinationClass) && object && object->isWidgetType())
        return new DestinationAccessible(static_cast<QToolButton *>(object));
    return nullptr;
}

} // namespace

BottomNavigationBar::BottomNavigationBar(const QList<Destination> &destinations, QWidget *parent)
    : QFrame(parent), m_destinations(destinations), m_group(new QButtonGroup(this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(destinationAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("bottomNavigation"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 8);
    layout->addStretch();
    for (int i = 0; i < m_destinations.size(); ++i) {
        auto *button = new NavigationDestinationButton(this);
        button->setObjectName(QLatin1String("nav_") + m_destinations[i].label);
        StyleRoles::set(button, StyleRole::navDestination);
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
    refreshSelection();
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        refreshSelection();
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
    refreshSelection();
    Q_EMIT destinationSelected(index);
}

// The selected destination shows its filled icon and is the navigation's one Tab stop, as in
// any tab list, however it was chosen (a click or a screen reader's action moves no focus).
void BottomNavigationBar::refreshSelection()
{
    const Theme::Colors &c = Theme::colors();
    for (int i = 0; i < m_buttons.size(); ++i) {
        const bool selected = m_buttons[i]->isChecked();
        m_buttons[i]->setIcon(Theme::icon(m_destinations[i].iconName,
                                          selected ? c.onPrimaryContainer : c.onSurfaceVariant, selected));
        m_buttons[i]->setFocusPolicy(selected ? Qt::TabFocus : Qt::NoFocus);
    }
}

#include "bottom_navigation_bar.moc"
