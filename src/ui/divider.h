#pragma once

#include <QFrame>

// A thin horizontal line in the theme's outline colour between parts of a card or dialog.
class Divider : public QFrame {
    Q_OBJECT

public:
    explicit Divider(QWidget *parent = nullptr, const QString &objectName = QStringLiteral("divider"));
};
