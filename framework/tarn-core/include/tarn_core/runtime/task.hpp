#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <tarn_core/result.hpp>
#include <utility>

namespace tarn_core::runtime {

namespace detail {

    template<typename T> struct TaskState {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Result<T>> result;

        void finish(Result<T> outcome)
        {
            {
                std::scoped_lock lock(mutex);
                result.emplace(std::move(outcome));
            }
            finished.notify_all();
        }
    };

} // namespace detail

/// The handle of work spawned on a runtime that gives back a value.
template<typename T> class Task {
public:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state)
        : m_state(std::move(state))
    {
    }

    /// Whether the work has ended.
    [[nodiscard]] bool is_finished() const
    {
        std::scoped_lock lock(m_state->mutex);
        return m_state->result.has_value();
    }

    /// Blocks the calling thread until the work has ended and gives its value; fails with "the task ended with an
    /// exception: <what>" when the work threw. Called once. Blocking a worker of the same runtime on work that
    /// needs a free worker can deadlock a runtime with few workers.
    Result<T> wait()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->finished.wait(lock, [&] { return m_state->result.has_value(); });
        return std::move(*m_state->result);
    }

private:
    std::shared_ptr<detail::TaskState<T>> m_state;
};

} // namespace tarn_core::runtime
