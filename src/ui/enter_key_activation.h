#pragma once

#include <QObject>

class QApplication;

// Lets Enter press the button that has the keyboard focus, as Space does: Qt's buttons answer
// only Space, except push buttons inside dialogs. One filter for the whole application.
class EnterKeyActivation : public QObject {
    Q_OBJECT

public:
    static void install(QApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
