#include <vela_engine/view/layout/results_wake.hpp>

#include <utility>

namespace vela_engine::view::layout {

ResultsWake::ResultsWake(Post post)
    : m_post(std::move(post))
{
}

void ResultsWake::notify()
{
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

ResultsPacer::ResultsPacer(
    platform::reactive::UiLoop& loop, std::function<bool()> drain, std::function<bool()> others_under_way)
    : m_loop(loop)
    , m_drain(std::move(drain))
    , m_others_under_way(std::move(others_under_way))
{
}

ResultsPacer::~ResultsPacer()
{
    if (m_timer != 0)
        m_loop.cancel_timer(m_timer);
}

void ResultsPacer::wake()
{
    if (m_timer != 0) {
        if (m_others_under_way()) {
            m_woken_meanwhile = true;
            return;
        }
        // Nothing else goes on: the pause would only hold the last result back.
        m_loop.cancel_timer(std::exchange(m_timer, 0));
        m_woken_meanwhile = false;
    }
    if (m_drain())
        m_timer = m_loop.start_timer(results_interval, [this] { interval_over(); });
}

void ResultsPacer::interval_over()
{
    m_timer = 0;
    if (std::exchange(m_woken_meanwhile, false))
        wake();
}

} // namespace vela_engine::view::layout
