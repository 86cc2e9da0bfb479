/*
 * Runs posted work and timers only when called to, against a clock that moves by hand. Posted work
 * passes through a queue under the mutex; the clock and the timers are touched without it, so they
 * belong to one thread.
 */
#include "platform/reactive/manual_loop.hpp"

namespace platform::reactive {

void ManualLoop::post(std::function<void()> work)
{
    {
        std::scoped_lock lock(m_mutex);
        m_posted.push_back(std::move(work));
    }
    m_posted_changed.notify_all();
}

TimerId ManualLoop::start_timer(std::chrono::milliseconds delay, std::function<void()> callback)
{
    TimerId id = m_next_timer++;
    // The id breaks ties, so timers due at the same moment fire in the order they were started.
    m_timers.emplace(std::make_pair(m_now + delay, id), std::move(callback));
    return id;
}

void ManualLoop::cancel_timer(TimerId timer)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->first.second == timer) {
            m_timers.erase(it);
            return;
        }
    }
}

std::size_t ManualLoop::run_pending()
{
    std::size_t count = 0;
    while (true) {
        std::function<void()> work;
        {
            std::scoped_lock lock(m_mutex);
            if (m_posted.empty())
                return count;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Called with the lock released, so work may post more, which this same loop then runs.
        work();
        ++count;
    }
}

void ManualLoop::advance(std::chrono::milliseconds duration)
{
    auto const target = m_now + duration;
    run_pending();
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        // Taken out before it is called, so the callback may start or cancel timers. From 0,
        // `advance(30)` stops at a timer due at 10; a 15 ms timer started there is due at 25 and
        // still fires.
        auto node = m_timers.extract(m_timers.begin());
        m_now = node.key().first;
        node.mapped()();
        run_pending();
    }
    m_now = target;
}

bool ManualLoop::wait_and_run(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_posted_changed.wait_for(lock, timeout, [this] { return !m_posted.empty(); }))
            return false;
    }
    run_pending();
    return true;
}

} // namespace platform::reactive
