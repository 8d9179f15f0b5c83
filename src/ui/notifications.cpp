/*
 * Shows one passing message at a time in a frame laid over the anchor's top-level window. show()
 * deletes the frame already there, builds and places a new one and starts its timer; the frame
 * goes away when the timer fires or its action is clicked. No pointer to it is stored: show() and
 * currentText() find it by object name among the window's direct children.
 */
#include "ui/notifications.h"

#include "ui/style_role.h"

#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

const char *const notificationName = "notification";

// Keeps the notification centred at the bottom of its window when the window changes size.
class NotificationFrame : public QFrame {
public:
    // The window is both the parent, which owns the frame, and the object whose resizes the event
    // filter watches.
    explicit NotificationFrame(QWidget *window) : QFrame(window)
    {
        setObjectName(QLatin1String(notificationName));
        StyleRoles::set(this, StyleRole::notification);
        window->installEventFilter(this);
        m_timer.setSingleShot(true);
        // deleteLater() waits for the event loop, so the frame and its timer are not destroyed
        // while the timer's signal is still being delivered.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { deleteLater(); });
    }

    void startTimer(int durationMs) { m_timer.start(durationMs); }

    void place()
    {
        QWidget *window = parentWidget();
        // At least 360 wide, but the window's width less 32 wins: with a size hint of 300, a
        // window of 800 gives 360 at x 220, and one of 300 gives 268 at x 16.
        const int width = qMin(window->width() - 32, qMax(360, sizeHint().width()));
        // The message wraps, so its height depends on the width just chosen; a result of zero or
        // less means no such dependence, and the size hint serves instead.
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        setGeometry((window->width() - width) / 2, window->height() - height - 88, width, height);
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QFrame::eventFilter(watched, event);
    }

private:
    QTimer m_timer;
};

} // namespace

void Notifications::show(QWidget *anchor, const QString &text, Kind kind, int durationMs, Action action,
                         const QString &icon)
{
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    // Deleted at once, not later, so that a lookup by name cannot find the old frame beside the
    // new one.
    if (auto *previous = window->findChild<QFrame *>(QLatin1String(notificationName), Qt::FindDirectChildrenOnly))
        delete previous;

    auto *frame = new NotificationFrame(window);
    frame->setProperty("kind", kindName(kind));
    frame->setAccessibleName(text);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(16, 10, 8, 10);
    if (!icon.isEmpty()) {
        auto *iconLabel = new QLabel(frame);
        iconLabel->setObjectName(QStringLiteral("notificationIcon"));
        iconLabel->setPixmap(Theme::iconPixmap(icon, Theme::colors().onPrimary, 20, true));
        layout->addWidget(iconLabel);
    }
    auto *label = new QLabel(text, frame);
    label->setObjectName(QStringLiteral("notificationText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label, 1);
    if (!action.label.isEmpty()) {
        auto *button = new QPushButton(action.label, frame);
        button->setObjectName(QStringLiteral("notificationAction"));
        // The handler may show another notification, which deletes this frame; the guard is then
        // null and the second deletion is skipped.
        QPointer<QFrame> guard(frame);
        QObject::connect(button, &QPushButton::clicked, frame, [guard, onTriggered = action.onTriggered] {
            if (onTriggered)
                onTriggered();
            if (guard)
                guard->deleteLater();
        });
        layout->addWidget(button);
    }
    // Placed only when all children are in the layout, since the size is worked out from them.
    frame->place();
    frame->show();
    frame->startTimer(durationMs);
}

QString Notifications::currentText(QWidget *anchor)
{
    if (!anchor)
        return {};
    auto *frame = anchor->window()->findChild<QFrame *>(QLatin1String(notificationName), Qt::FindDirectChildrenOnly);
    if (!frame)
        return {};
    auto *label = frame->findChild<QLabel *>(QStringLiteral("notificationText"));
    return label ? label->text() : QString();
}

// show() stores this name in the frame's "kind" property; a value outside the enum gives an empty
// string.
QString Notifications::kindName(Kind kind)
{
    switch (kind) {
    case Kind::error: return QStringLiteral("error");
    case Kind::success: return QStringLiteral("success");
    case Kind::info: return QStringLiteral("info");
    case Kind::warning: return QStringLiteral("warning");
    }
    return {};
}
