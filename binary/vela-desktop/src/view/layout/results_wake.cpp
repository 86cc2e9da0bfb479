#include <vela_engine/view/layout/results_wake.hpp>

#include <utility>

namespace vela_engine::view::layout {

ResultsWake::ResultsWake(Post post)
    : m_post(std::move(post))
{
}

void ResultsWake::notify()
{
    // Only the UI thread touches the listener, inside the posted closure; a wake while nobody listens is dropped,
    // and the layout's poll finds the result anyway.
    (void)m_post([this] {
        if (m_listener)
            m_listener();
    });
}

void ResultsWake::set_listener(std::function<void()> listener)
{
    m_listener = std::move(listener);
}

} // namespace vela_engine::view::layout
