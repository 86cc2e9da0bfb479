#include <vela_engine/view/layout/results_wake.hpp>

#include <utility>

namespace vela_engine::view::layout {

ResultsWake::ResultsWake(Post post)
    : m_post(std::move(post))
{
}

void ResultsWake::notify(bool more_follow)
{
    // Held: the drain at the end of the hold takes this result, unless it is one of the last of its burst.
    if (more_follow && m_held.load())
        return;
    if (m_posted.exchange(true))
        return;
    // Only the UI thread touches the listener, inside the posted closure; a wake while nobody listens is dropped,
    // and the layout's poll finds the result anyway. The mark goes before the call, so that a result queued while
    // the listener drains posts a call of its own.
    bool const posted = m_post([this] {
        m_posted.store(false);
        if (m_listener)
            m_listener();
    });
    if (!posted)
        m_posted.store(false);
}

void ResultsWake::set_listener(std::function<void()> listener)
{
    m_listener = std::move(listener);
}

void ResultsWake::hold(bool held)
{
    m_held.store(held);
}

ResultsPacer::ResultsPacer(platform::reactive::UiLoop& loop, std::function<bool()> drain,
    std::function<bool()> more_follow, std::function<void(bool held)> held)
    : m_loop(loop)
    , m_drain(std::move(drain))
    , m_more_follow(std::move(more_follow))
    , m_held(std::move(held))
{
}

ResultsPacer::~ResultsPacer()
{
    stop_pause();
}

void ResultsPacer::stop_pause()
{
    if (m_timer == 0)
        return;
    m_loop.cancel_timer(std::exchange(m_timer, 0));
    if (m_held)
        m_held(false);
}

void ResultsPacer::wake()
{
    if (m_timer != 0) {
        if (m_more_follow()) {
            m_woken_meanwhile = true;
            return;
        }
        // Nothing more is to come than what is under way: the pause would only hold the last results back.
        stop_pause();
        m_woken_meanwhile = false;
    }
    if (!m_drain())
        return;
    m_timer = m_loop.start_timer(results_interval, [this] { interval_over(); });
    if (m_held)
        m_held(true);
}

void ResultsPacer::interval_over()
{
    m_timer = 0;
    // A held wake never came: the results that arrived meanwhile are looked for all the same.
    if (m_held)
        m_held(false);
    if (std::exchange(m_woken_meanwhile, false) || m_held)
        wake();
}

} // namespace vela_engine::view::layout
