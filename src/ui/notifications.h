#pragma once

#include <QString>

#include <functional>

class QWidget;

// Transient notifications at the bottom of the window: red for errors, green for success, blue
// for information, orange for warnings. A new one replaces the one on screen.
namespace Notifications {

enum class Kind { error, success, info, warning };

struct Action {
    QString label;
    std::function<void()> onTriggered;
};

// Shows the notification over the window that holds `anchor`, for `durationMs` milliseconds,
// with an icon of the embedded set before the text when `icon` names one.
void show(QWidget *anchor, const QString &text, Kind kind, int durationMs = 4000, Action action = {},
          const QString &icon = {});
inline void error(QWidget *anchor, const QString &text, int durationMs = 4000) { show(anchor, text, Kind::error, durationMs); }
inline void success(QWidget *anchor, const QString &text, int durationMs = 4000) { show(anchor, text, Kind::success, durationMs); }
inline void info(QWidget *anchor, const QString &text, int durationMs = 4000) { show(anchor, text, Kind::info, durationMs); }
inline void warning(QWidget *anchor, const QString &text, int durationMs = 4000) { show(anchor, text, Kind::warning, durationMs); }

// The text and kind of the notification on screen in the window of `anchor` (for tests and
// accessibility tools); empty when none is shown.
QString currentText(QWidget *anchor);
QString kindName(Kind kind);

} // namespace Notifications
