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

ResultsPacer::ResultsPacer(platform::reactive::UiLoop& loop, std::function<bool()> drain)
    : m_loop(loop)
    , m_drain(std::move(drain))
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
        m_woken_meanwhile = true;
        return;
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
