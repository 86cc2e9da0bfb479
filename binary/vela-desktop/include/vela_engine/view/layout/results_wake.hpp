#pragma once

#include <functional>

namespace vela_engine::view::layout {

/// Tells the layout, on the UI thread, that the evaluation service queued a result, so that the output shows without
/// waiting for the next poll. The layout listens while its content is mounted.
class ResultsWake {
public:
    /// Runs a closure on the UI thread soon, from any thread; false when it cannot (no window runs).
    using Post = std::function<bool(std::function<void()>)>;

    explicit ResultsWake(Post post);

    /// From any thread (the service's workers): asks the UI thread to call the listener.
    void notify();

    /// UI thread: the listener from now on; an empty one stops listening.
    void set_listener(std::function<void()> listener);

private:
    Post m_post;
    // Read and written on the UI thread only.
    std::function<void()> m_listener;
};

} // namespace vela_engine::view::layout
