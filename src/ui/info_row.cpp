/*
 * Lays out an optional icon, a label and a value in one row. The style picks the value's widget at
 * construction and is stored, because setValue() and value() rely on it to know which type they
 * hold.
 */
#include "ui/info_row.h"

#include "ui/style_role.h"

#include "ui/elided_label.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int defaultIconSize = 20;
constexpr int detailedLabelWidth = 110;
} // namespace

InfoRow::InfoRow(const QString &valueObjectName, const QString &iconName, const QString &label, Style style,
                 QWidget *parent)
    : QWidget(parent), m_style(style), m_iconName(iconName), m_label(new QLabel(label, this))
{
    setObjectName(valueObjectName + QLatin1String("Row"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!iconName.isEmpty()) {
        m_icon = new QLabel(this);
        m_icon->setAlignment(Qt::AlignCenter);
        // Comes after m_icon is assigned, since setIconExtent() does nothing while it is null.
        setIconExtent(defaultIconSize);
        layout->addWidget(m_icon);
    }
    if (style == Style::compact) {
        StyleRoles::set(m_label, StyleRole::secondary);
        m_value = new ElidedLabel(this);
    } else {
        StyleRoles::set(m_label, StyleRole::strong);
        m_label->setFixedWidth(detailedLabelWidth);
        // Top alignment keeps the label level with the start of a value that wraps over several
        // lines.
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_value = new QLabel(this);
        StyleRoles::set(m_value, StyleRole::secondary);
        m_value->setWordWrap(true);
        m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    m_value->setObjectName(valueObjectName);
    m_label->setBuddy(m_value);
    layout->addWidget(m_label);
    layout->addWidget(m_value, 1);
}

void InfoRow::setValue(const QString &text)
{
    // The cast holds because the constructor makes an ElidedLabel for compact and for no other
    // style. Plain setText() would bypass the full text that later resizes are cut from.
    if (m_style == Style::compact)
        static_cast<ElidedLabel *>(m_value)->setFullText(text);
    else
        m_value->setText(text);
}

QString InfoRow::value() const
{
    // The text shown by a compact row may be cut, so the full one is returned.
    return m_style == Style::compact ? static_cast<ElidedLabel *>(m_value)->fullText() : m_value->text();
}

void InfoRow::setLabelWidth(int width)
{
    m_label->setFixedWidth(width);
}

void InfoRow::setIconExtent(int size)
{
    if (!m_icon)
        return;
    m_icon->setFixedSize(size, size);
    // Drawn again from the icon's name at the new size, not scaled from the old pixmap.
    m_icon->setPixmap(Theme::iconPixmap(m_iconName, Theme::colors().onSurfaceVariant, size));
}
