#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// One fact of a card on one line: an optional icon, the label in a fixed column and the value.
// The value label carries the row's object name; the row itself that name followed by "Row".
class InfoRow : public QWidget {
    Q_OBJECT

public:
    enum class Style {
        compact,  // grey label, a one-line value cut with an ellipsis (the whole text on hover)
        detailed, // bold label, a grey value that wraps and can be selected
    };

    InfoRow(const QString &valueObjectName, const QString &iconName, const QString &label, Style style,
            QWidget *parent = nullptr);

    void setValue(const QString &text);
    QString value() const;
    QLabel *valueLabel() const { return m_value; }

    void setLabelWidth(int width);
    // Draws the icon at a new size, for panels that scale with the room they have.
    void setIconExtent(int size);

private:
    Style m_style;
    QString m_iconName;
    QLabel *m_icon = nullptr;
    QLabel *m_label;
    QLabel *m_value;
};
