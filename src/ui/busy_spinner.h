#pragma once

#include <QTimer>
#include <QWidget>

// A circular progress indicator of unknown length: an arc that turns while it is shown.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(QWidget *parent = nullptr, int diameter = 36);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};
