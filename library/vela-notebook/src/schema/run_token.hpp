#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vela_notebook::schema {

/// The cancellation state of one schema evaluation, shared by its thread and the registry of running evaluations.
class RunToken {
public:
    void cancel()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_cancelled = true;
        }
        m_condition.notify_all();
    }

    [[nodiscard]] bool is_cancelled() const
    {
        std::scoped_lock lock(m_mutex);
        return m_cancelled;
    }

    /// Waits for `interval` or until cancelled; true when the whole interval passed.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds interval) const
    {
        std::unique_lock lock(m_mutex);
        return !m_condition.wait_for(lock, interval, [this] { return m_cancelled; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    bool m_cancelled { false };
};

/// Whether the schema evaluation running on this thread has been cancelled; false on any other thread. Kinds that
/// block on the network ask it to give up early.
[[nodiscard]] bool current_run_cancelled();

} // namespace vela_notebook::schema
