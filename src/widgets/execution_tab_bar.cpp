/*
 * Keeps tab sizes under a text key, so the base class measures a given key once until the font or
 * style changes.
 */
#include "widgets/execution_tab_bar.h"

#include <QEvent>

ExecutionTabBar::ExecutionTabBar(QWidget *parent) : QTabBar(parent)
{
}

QString ExecutionTabBar::sizeKey(int index) const
{
    const auto buttonWidth = [&](ButtonPosition side) {
        const QWidget *button = tabButton(index, side);
        return button ? button->sizeHint().width() : -1;
    };
    // The text goes last: each arg() fills the lowest marker left, so a label holding %1 cannot
    // take a later value. A selected first tab "Run" without buttons, with others after it, gives
    // 1|1|0|-1|-1|Run.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(index == currentIndex())
        .arg(index == 0)
        .arg(index == count() - 1)
        .arg(buttonWidth(LeftSide))
        .arg(buttonWidth(RightSide))
        .arg(tabText(index));
}

QSize ExecutionTabBar::tabSizeHint(int index) const
{
    const QString key = sizeKey(index);
    if (const auto known = m_sizes.constFind(key); known != m_sizes.cend())
        return *known;
    const QSize size = QTabBar::tabSizeHint(index);
    m_sizes.insert(key, size);
    return size;
}

void ExecutionTabBar::changeEvent(QEvent *event)
{
    // A new font or style sheet measures differently.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_sizes.clear();
    QTabBar::changeEvent(event);
}
