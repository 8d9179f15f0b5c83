#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

// A small rounded label with an icon, optionally tinted ("success", "warning").
class Chip : public QFrame {
    Q_OBJECT

public:
    explicit Chip(QWidget *parent = nullptr);
    void set(const QString &iconName, const QColor &iconColor, const QString &text, const QString &tone = {});
    QString text() const;

private:
    QLabel *m_icon;
    QLabel *m_text;
};
