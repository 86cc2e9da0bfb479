#pragma once

#include "platform/reactive/ui_loop.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace platform::reactive {

/// A UI loop driven by its caller, with a virtual clock: tests run posted work and move time explicitly.
class ManualLoop final : public UiLoop {
public:
    void post(std::function<void()> work) override;
    TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel_timer(TimerId timer) override;

    /// Runs posted work until none is left, including work posted meanwhile; returns how much ran.
    std::size_t run_pending();
    /// Moves the virtual clock forward, firing the timers that fall due in order, each followed by run_pending.
    void advance(std::chrono::milliseconds duration);
    /// Waits (in real time, up to `timeout`) until work has been posted, then runs it; false on timeout. For
    /// results that worker threads post back.
    bool wait_and_run(std::chrono::milliseconds timeout);
    std::chrono::milliseconds now() const { return m_now; }
    std::size_t pending_timer_count() const { return m_timers.size(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted_changed;
    std::deque<std::function<void()>> m_posted;
    std::chrono::milliseconds m_now { 0 };
    TimerId m_next_timer = 1;
    std::map<std::pair<std::chrono::milliseconds, TimerId>, std::function<void()>> m_timers;
};

} // namespace platform::reactive
