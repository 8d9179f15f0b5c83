/*
 * Builds a frame with a coloured icon and an empty column, which the caller fills through
 * contentLayout().
 */
#include "widgets/tinted_box.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QColor toneColor(const QString &tone)
{
    const Theme::Colors &c = Theme::colors();
    if (tone == QLatin1String("success"))
        return c.success;
    if (tone == QLatin1String("warning"))
        return c.warning;
    if (tone == QLatin1String("error"))
        return c.error;
    // A tone that matches none of the names above, "info" among them, gets the info colour.
    return c.info;
}
} // namespace

TintedBox::TintedBox(const QString &tone, const QString &iconName, QWidget *parent)
    : QFrame(parent), m_content(new QVBoxLayout)
{
    setProperty("tone", tone);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(Theme::iconPixmap(iconName, toneColor(tone), 22, true));
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_content->setSpacing(4);
    m_content->setContentsMargins(0, 0, 0, 0);
    // The column takes all spare width and, created without a parent, gets its owner here.
    layout->addLayout(m_content, 1);
}
