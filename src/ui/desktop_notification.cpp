/*
 * Sends a message along the first route that applies: the recorder when one is set, else the
 * system tray, else an alert on the window. Only the tray route returns true. The recorder and the
 * tray icon are function-local statics, so they persist between calls.
 */
#include "ui/desktop_notification.h"

#include "ui/theme.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QSystemTrayIcon>

namespace {

std::function<void(const DesktopNotification::Message &)> &recorder()
{
    static std::function<void(const DesktopNotification::Message &)> handler;
    return handler;
}

// One icon in the tray for the life of the application, made the first time a message needs it.
QSystemTrayIcon *trayIcon()
{
    static QPointer<QSystemTrayIcon> icon;
    // The icon belongs to qApp; the QPointer turns null when it is destroyed, so no dangling
    // pointer is used.
    if (!icon) {
        icon = new QSystemTrayIcon(Theme::icon(QStringLiteral("confirmation_number"), Theme::colors().primary, true), qApp);
        icon->setToolTip(QApplication::applicationDisplayName());
        // A tray icon shows messages only while it is visible.
        icon->show();
    }
    return icon;
}

} // namespace

bool DesktopNotification::show(QWidget *window, const Message &message)
{
    if (recorder()) {
        recorder()(message);
        return false;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        trayIcon()->showMessage(message.title, message.text,
                                message.kind == Kind::warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
        return true;
    }
    if (window)
        QApplication::alert(window->window());
    return false;
}

void DesktopNotification::setRecorder(std::function<void(const Message &)> handler)
{
    recorder() = std::move(handler);
}
