#pragma once

#include <QFrame>

class QVBoxLayout;

// A rounded box tinted in one tone ("info", "success", "warning", "error") with an icon at the
// left and a column of content beside it: banners and hint boxes.
class TintedBox : public QFrame {
    Q_OBJECT

public:
    TintedBox(const QString &tone, const QString &iconName, QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return m_content; }

private:
    QVBoxLayout *m_content;
};
