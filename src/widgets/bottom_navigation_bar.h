#pragma once

#include <QFrame>
#include <QList>

class QButtonGroup;
class QToolButton;

// The navigation bar at the bottom of the window: one destination per entry, an outlined icon
// that turns filled when selected.
class BottomNavigationBar : public QFrame {
    Q_OBJECT

public:
    struct Destination {
        QString label;
        QString iconName;
    };

    BottomNavigationBar(const QList<Destination> &destinations, QWidget *parent = nullptr);
    int selectedIndex() const;
    void setSelectedIndex(int index);

Q_SIGNALS:
    void destinationSelected(int index);

private:
    void refreshSelection();

    QList<Destination> m_destinations;
    QList<QToolButton *> m_buttons;
    QButtonGroup *m_group;
};
