#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs blocking work (file-system walks, archive encoding, deletions) on a pool thread and
// resumes the awaiting coroutine on its own thread when the work is done, so the window keeps
// drawing. An error raised by the work is raised again in the awaiting coroutine.
namespace BackgroundCall {

namespace detail {
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};
} // namespace detail

template <typename Work, typename T = std::invoke_result_t<Work>>
[[nodiscard]] QCoro::Task<T> run(Work work, QThreadPool *pool = QThreadPool::globalInstance())
{
    auto promise = std::make_shared<QPromise<detail::Outcome<T>>>();
    QFuture<detail::Outcome<T>> future = promise->future();
    promise->start();
    pool->start([promise, work = std::move(work)]() mutable {
        detail::Outcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    detail::Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

} // namespace BackgroundCall
