#pragma once

#include "platform/errors.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroSignal>
#include <QCoroTask>
#include <QTimer>

#include <chrono>

#include <functional>
#include <type_traits>

// Every asynchronous task has an owner. A task started without being awaited is started here,
// tied to a context object: it calls back only while that object lives, so a screen that goes
// away while a clone or a check runs is never called back. Errors are turned into their shown
// text once, here. A coroutine that is a member function and waits checks after each wait that
// its object still lives (Guard), or touches nothing of it after its first wait.
namespace AsyncTask {

// Whether the object a member coroutine works for still lives, asked after each resumption:
// `if (alive.gone()) co_return;`. Each resumption it drops is counted, so that tests can wait
// for the moment an answer arrived for an object that had gone.
class Guard {
public:
    explicit Guard(QObject *object) : m_object(object) {}
    bool gone() const
    {
        if (m_object)
            return false;
        ++droppedResumptionCount();
        return true;
    }
    // How many resumptions were dropped because their object had gone, in this process.
    static int droppedResumptions() { return droppedResumptionCount(); }

private:
    static int &droppedResumptionCount()
    {
        static int count = 0;
        return count;
    }
    QPointer<QObject> m_object;
};

namespace detail {
template <typename T>
struct Callbacks {
    using Done = std::function<void(T)>;
};
template <>
struct Callbacks<void> {
    using Done = std::function<void()>;
};
} // namespace detail

template <typename T>
[[nodiscard]] QCoro::Task<void> runGuarded(QCoro::Task<T> task, QPointer<QObject> context,
                             typename detail::Callbacks<T>::Done onDone,
                             std::function<void(const QString &)> onError)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (context && onDone)
                onDone();
        } else {
            T value = co_await std::move(task);
            if (context && onDone)
                onDone(std::move(value));
        }
    } catch (const std::exception &error) {
        if (context && onError)
            onError(errorText(error));
    }
}

template <typename T>
void start(QCoro::Task<T> task, QObject *context, typename detail::Callbacks<T>::Done onDone = {},
           std::function<void(const QString &)> onError = {})
{
    // The returned task is dropped on purpose: it frees itself when it ends, and calls back only
    // while `context` lives.
    static_cast<void>(runGuarded<T>(std::move(task), QPointer<QObject>(context), std::move(onDone), std::move(onError)));
}

// Resumes the awaiting coroutine after `duration`, on its own thread.
[[nodiscard]] inline QCoro::Task<void> sleepFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace AsyncTask
