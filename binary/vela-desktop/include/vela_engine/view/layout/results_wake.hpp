#pragma once

#include <platform/reactive/ui_loop.hpp>

#include <atomic>
#include <chrono>
#include <functional>

namespace vela_engine::view::layout {

/// Tells the layout, on the UI thread, that the evaluation service queued a result, so that the output shows without
/// waiting for the next poll. The layout listens while its content is mounted. Wakes that come while one is on its
/// way to the UI thread ride along with it: the listener takes every result waiting when it runs.
class ResultsWake {
public:
    /// Runs a closure on the UI thread soon, from any thread; false when it cannot (no window runs).
    using Post = std::function<bool(std::function<void()>)>;

    explicit ResultsWake(Post post);

    /// From any thread (the service's workers): asks the UI thread to call the listener, unless a call asked for
    /// earlier has not begun yet.
    void notify();

    /// UI thread: the listener from now on; an empty one stops listening.
    void set_listener(std::function<void()> listener);

private:
    Post m_post;
    // Set from a notify until the posted call begins.
    std::atomic<bool> m_posted { false };
    // Read and written on the UI thread only.
    std::function<void()> m_listener;
};

/// The shortest time between two drains of results while results keep coming: a frame of the window.
inline constexpr std::chrono::milliseconds results_interval { 16 };

/// Paces the drains of cell results on the UI thread. A wake drains at once, unless the last drain asked for a pause
/// (it took results while more runs were under way) less than `results_interval` ago and other runs still go on; the
/// wakes meanwhile are then answered by one drain at the end of the interval, which takes everything that arrived in
/// one write of the workspace. A lone run, a chain of runs one after another, or the last result of a burst (nothing
/// else under way any more) is never held back.
class ResultsPacer {
public:
    /// `drain` applies the waiting results and tells whether the next drain should wait for the interval;
    /// `others_under_way` tells whether runs beyond those whose results wait still go on.
    ResultsPacer(platform::reactive::UiLoop& loop, std::function<bool()> drain, std::function<bool()> others_under_way);
    ~ResultsPacer();
    ResultsPacer(ResultsPacer const&) = delete;
    ResultsPacer& operator=(ResultsPacer const&) = delete;

    /// UI thread: results are waiting.
    void wake();

private:
    void interval_over();

    platform::reactive::UiLoop& m_loop;
    std::function<bool()> m_drain;
    std::function<bool()> m_others_under_way;
    platform::reactive::TimerId m_timer = 0;
    bool m_woken_meanwhile = false;
};

} // namespace vela_engine::view::layout
