#pragma once

#include <platform/reactive/ui_loop.hpp>

#include <atomic>
#include <chrono>
#include <functional>

namespace vela_engine::view::layout {

/// Tells the layout, on the UI thread, that the evaluation service queued a result, so that the output shows without
/// waiting for the next poll. The layout listens while its content is mounted. Wakes that come while one is on its
/// way to the UI thread ride along with it: the listener takes every result waiting when it runs. While the layout
/// holds its drains for a moment (`hold`), a wake for a result that more of its burst soon follows (runs still wait
/// for their place) posts nothing: the drain at the end of the hold takes it, and the UI thread is not woken for each
/// result in between.
class ResultsWake {
public:
    /// Runs a closure on the UI thread soon, from any thread; false when it cannot (no window runs).
    using Post = std::function<bool(std::function<void()>)>;

    explicit ResultsWake(Post post);

    /// From any thread (the service's workers): asks the UI thread to call the listener, unless a call asked for
    /// earlier has not begun yet, or the drains are held and `more_follow` (runs still wait for their place, so that
    /// more results come soon whatever the window does).
    void notify(bool more_follow = false);

    /// UI thread: the listener from now on; an empty one stops listening.
    void set_listener(std::function<void()> listener);

    /// UI thread: whether the drains are held until a drain of the listener's own.
    void hold(bool held);

private:
    Post m_post;
    // Set from a notify until the posted call begins.
    std::atomic<bool> m_posted { false };
    std::atomic<bool> m_held { false };
    // Read and written on the UI thread only.
    std::function<void()> m_listener;
};

/// The shortest time between two drains of results while results keep coming: a frame of the window.
inline constexpr std::chrono::milliseconds results_interval { 16 };

/// Paces the drains of cell results on the UI thread. A wake drains at once, unless the last drain asked for a pause
/// (it took results while more of their burst was to come) less than `results_interval` ago and more still follows;
/// the results that arrive meanwhile are then taken by one drain at the end of the interval, in one write of the
/// workspace. A lone run, a chain of runs one after another, or the last results of a burst (once every run left of
/// it is under way) are never held back.
class ResultsPacer {
public:
    /// `drain` applies the waiting results and tells whether the next drain should wait for the interval;
    /// `more_follow` tells whether more results of the burst are still to come soon; `held` hears when a pause
    /// begins (true) and ends (false), so that the wakes meanwhile need not reach the UI thread: the drain at the
    /// pause's end looks for results whether or not a wake came.
    ResultsPacer(platform::reactive::UiLoop& loop, std::function<bool()> drain, std::function<bool()> more_follow,
        std::function<void(bool held)> held = {});
    ~ResultsPacer();
    ResultsPacer(ResultsPacer const&) = delete;
    ResultsPacer& operator=(ResultsPacer const&) = delete;

    /// UI thread: results are waiting.
    void wake();

private:
    void interval_over();
    void stop_pause();

    platform::reactive::UiLoop& m_loop;
    std::function<bool()> m_drain;
    std::function<bool()> m_more_follow;
    std::function<void(bool)> m_held;
    platform::reactive::TimerId m_timer = 0;
    bool m_woken_meanwhile = false;
};

} // namespace vela_engine::view::layout
