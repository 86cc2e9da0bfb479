#pragma once

#include "platform/reactive/ui_loop.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct _GMainContext;
struct _GMainLoop;

namespace platform::webview {

/// The UI loop on a GLib main context (the one GTK runs): posted work runs in order from an idle source, timers are
/// GLib timeout sources. Run and quit it from the thread that owns the context.
///
/// Posted work runs in slices: once a slice has run for its budget, the rest waits for a later turn of the context,
/// below the priority of the window's layout and paint, so input, paints and the web view's messages get through
/// however much work keeps being posted. Each slice runs at least one piece of work, and the order stays the order of
/// posting.
class GlibLoop final : public platform::reactive::UiLoop {
public:
    /// How long one slice of posted work may run before the context gets its turn.
    static constexpr std::chrono::microseconds default_slice_budget { 8000 };

    /// A loop on `context`, or on the default main context when it is nullptr.
    explicit GlibLoop(_GMainContext* context = nullptr, std::chrono::microseconds slice_budget = default_slice_budget);
    ~GlibLoop() override;
    GlibLoop(GlibLoop const&) = delete;
    GlibLoop& operator=(GlibLoop const&) = delete;

    void post(std::function<void()> work) override;
    platform::reactive::TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel_timer(platform::reactive::TimerId timer) override;

    /// Runs the context until `quit()`.
    void run();
    void quit();

    // Called from GLib sources.
    void drain_posted();
    void schedule_drain(int priority);
    void fire_timer(platform::reactive::TimerId timer);

private:
    _GMainContext* m_context;
    _GMainLoop* m_loop;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    std::chrono::microseconds m_slice_budget;
    bool m_drain_scheduled = false;
    platform::reactive::TimerId m_next_timer = 1;
    struct Timer;
    std::map<platform::reactive::TimerId, std::unique_ptr<Timer>> m_timers;
    std::shared_ptr<bool> m_alive;
};

} // namespace platform::webview
