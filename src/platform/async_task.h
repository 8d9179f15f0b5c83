#pragma once

#include "platform/errors.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <type_traits>

// Starts a task without waiting for it and calls back only while `context` lives: a screen that
// goes away while a clone or a check runs is never called back. Errors are turned into their
// shown text once, here.
namespace AsyncTask {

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
QCoro::Task<void> runGuarded(QCoro::Task<T> task, QPointer<QObject> context,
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
    // The returned task is dropped on purpose: it frees itself when it ends.
    runGuarded<T>(std::move(task), QPointer<QObject>(context), std::move(onDone), std::move(onError));
}

} // namespace AsyncTask
