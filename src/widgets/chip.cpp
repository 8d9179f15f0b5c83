#include "widgets/chip.h"

#include "ui/style_role.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

Chip::Chip(QWidget *parent) : QFrame(parent), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    StyleRoles::set(this, StyleRole::chip);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 10, 3);
    layout->setSpacing(6);
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
    m_text->setObjectName(QStringLiteral("chipText"));
}

void Chip::set(const QString &iconName, const QColor &iconColor, const QString &text, const QString &tone)
{
    m_icon->setPixmap(Theme::iconPixmap(iconName, iconColor, 16, true));
    m_text->setText(text);
    setAccessibleName(text);
    if (property("tone").toString() != tone) {
        setProperty("tone", tone);
        style()->unpolish(this);
        style()->polish(this);
    }
}

QString Chip::text() const
{
    return m_text->text();
}
