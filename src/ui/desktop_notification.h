#pragma once

#include <QString>

#include <functional>

class QWidget;

// A message of the desktop itself, for when the user is in another window: the system tray's
// notification where the desktop has a tray that shows messages; elsewhere the window asks for
// attention in the task bar. Tests read what would have been shown through setRecorder, as the
// offscreen platform has no tray and a real tray message goes to the desktop's notification
// service, out of a test's reach.
namespace DesktopNotification {

enum class Kind { information, warning };

struct Message {
    QString title;
    QString text;
    Kind kind = Kind::information;
    bool operator==(const Message &) const = default;
};

// Shows the message for `window`; true when the tray showed it.
bool show(QWidget *window, const Message &message);

// While set, every message is handed to the recorder instead of being shown; an empty function
// shows them again.
void setRecorder(std::function<void(const Message &)> recorder);

} // namespace DesktopNotification
