#pragma once

#include "platform/reactive/ui_loop.hpp"

#include <cassert>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::reactive {

template<typename T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;
    std::function<void()> on_complete;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template<typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept
        {
            auto& promise = handle.promise();
            if (promise.continuation)
                return promise.continuation;
            if (promise.on_complete) {
                // Moved out first: the callback may destroy the task, and with it this promise.
                auto complete = std::move(promise.on_complete);
                complete();
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept { }
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    // Our code does not throw; an exception escaping a task is a bug.
    void unhandled_exception() const noexcept { std::terminate(); }
};

template<typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    void return_value(T result) { value = std::move(result); }
};

template<>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object();
    void return_void() const noexcept { }
};

} // namespace detail

/// A coroutine that runs on the UI thread. It starts suspended; it is started by its owner (a scope's spawn, a
/// resource) or by being awaited from another task. Destroying a task that waits cancels it: its frame, and every
/// awaiter in it (timer, worker call, page request), is destroyed, so it never resumes.
template<typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) { }
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) { }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(Task const&) = delete;
    Task& operator=(Task const&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(m_handle); }
    bool done() const { return !m_handle || m_handle.done(); }

    /// Starts a task that nobody awaits; `on_complete` runs when it returns (it may destroy the task).
    void start(std::function<void()> on_complete)
    {
        assert(m_handle && !m_handle.done() && "a task starts once");
        m_handle.promise().on_complete = std::move(on_complete);
        m_handle.resume();
    }

    /// The result of a finished task (asserts that it has finished).
    template<typename U = T>
        requires(!std::is_void_v<U>)
    U& result()
    {
        assert(done() && m_handle.promise().value && "the task has returned");
        return *m_handle.promise().value;
    }

    /// Destroys the coroutine, cancelling it where it waits.
    void reset()
    {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
    }

    auto operator co_await() && noexcept
    {
        struct Awaiter {
            std::coroutine_handle<promise_type> handle;
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept
            {
                handle.promise().continuation = caller;
                return handle;
            }
            T await_resume()
            {
                if constexpr (!std::is_void_v<T>)
                    return std::move(*handle.promise().value);
            }
        };
        return Awaiter { m_handle };
    }

private:
    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {

template<typename T>
Task<T> TaskPromise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

} // namespace detail

/// Awaitable pause of a task on the loop's timer; a cancelled task's timer is cancelled with it.
class Sleep {
public:
    Sleep(UiLoop& loop, std::chrono::milliseconds delay) : m_loop(loop), m_delay(delay) { }
    Sleep(Sleep const&) = delete;
    Sleep& operator=(Sleep const&) = delete;
    ~Sleep()
    {
        if (m_timer != 0)
            m_loop.cancel_timer(m_timer);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_timer = m_loop.start_timer(m_delay, [this, handle] {
            m_timer = 0;
            handle.resume();
        });
    }
    void await_resume() const noexcept { }

private:
    UiLoop& m_loop;
    std::chrono::milliseconds m_delay;
    TimerId m_timer = 0;
};

/// Suspends the awaiting task for `delay` on the loop's clock.
inline Sleep sleep_for(UiLoop& loop, std::chrono::milliseconds delay)
{
    return Sleep(loop, delay);
}

} // namespace platform::reactive
