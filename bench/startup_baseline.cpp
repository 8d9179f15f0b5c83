// The least Qt Widgets program that shows one empty window; it ends once the window's first frame
// has been painted.
#include <QApplication>
#include <QEvent>
#include <QWidget>

class FirstFrameWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("baseline"));
    window.resize(1440, 900);
    FirstFrameWatcher watcher;
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
