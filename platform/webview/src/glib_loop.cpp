/*
 * Runs posted work and one-shot timers on a GLib main context. `post` queues work under a mutex
 * and makes sure one idle source is pending; that source drains the queue in slices bounded by a
 * time budget. Timers live in a map keyed by id, which is used without the mutex, so timer calls
 * belong on the thread that runs the loop.
 */
#include "platform/webview/glib_loop.hpp"

#include <glib.h>

namespace platform::webview {

using platform::reactive::TimerId;

// `source` is a reference of our own, besides the context's; cancelling, firing and the destructor
// each have to drop it.
struct GlibLoop::Timer {
    std::function<void()> callback;
    GSource* source = nullptr;
};

namespace {

    struct DrainData {
        GlibLoop* loop;
        std::weak_ptr<bool> alive;
    };

    // Carries the id instead of a `Timer` pointer, so `fire_timer` looks the timer up and ignores
    // one that is gone.
    struct TimerData {
        GlibLoop* loop;
        TimerId timer;
    };

    gboolean on_drain(gpointer user_data)
    {
        auto* data = static_cast<DrainData*>(user_data);
        if (data->alive.lock())
            data->loop->drain_posted();
        // A drain source is used once; when work is left, `drain_posted` attaches a new one.
        return G_SOURCE_REMOVE;
    }

    void free_drain(gpointer user_data)
    {
        std::unique_ptr<DrainData> owned(static_cast<DrainData*>(user_data));
    }

    gboolean on_timer(gpointer user_data)
    {
        auto* data = static_cast<TimerData*>(user_data);
        data->loop->fire_timer(data->timer);
        return G_SOURCE_REMOVE;
    }

    void free_timer(gpointer user_data)
    {
        std::unique_ptr<TimerData> owned(static_cast<TimerData*>(user_data));
    }

} // namespace

GlibLoop::GlibLoop(GMainContext* context, std::chrono::microseconds slice_budget)
    : m_context(context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default()))
    , m_loop(g_main_loop_new(m_context, FALSE))
    , m_slice_budget(slice_budget)
    , m_alive(std::make_shared<bool>(true))
{
}

GlibLoop::~GlibLoop()
{
    // Drain sources may still be attached to the context. Once this pointer is gone their weak
    // reference no longer locks and they do nothing. Timer sources have no such check, so they are
    // destroyed below.
    m_alive.reset();
    for (auto& [id, timer] : m_timers) {
        g_source_destroy(timer->source);
        g_source_unref(timer->source);
    }
    m_timers.clear();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void GlibLoop::post(std::function<void()> work)
{
    bool schedule = false;
    {
        std::scoped_lock lock(m_mutex);
        m_posted.push_back(std::move(work));
        // Three posts in a row attach one source: only the first finds the flag false.
        schedule = !m_drain_scheduled;
        m_drain_scheduled = true;
    }
    if (schedule)
        schedule_drain(G_PRIORITY_DEFAULT);
}

void GlibLoop::schedule_drain(int priority)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    // The drain data holds a weak reference: a loop destroyed before the source runs is not touched.
    g_source_set_callback(
        source, on_drain, std::make_unique<DrainData>(DrainData { this, m_alive }).release(), free_drain);
    g_source_attach(source, m_context);
    // The context keeps its own reference to the attached source.
    g_source_unref(source);
}

void GlibLoop::drain_posted()
{
    auto const started = std::chrono::steady_clock::now();
    while (true) {
        std::function<void()> work;
        {
            std::scoped_lock lock(m_mutex);
            if (m_posted.empty()) {
                // Cleared under the lock that saw the queue empty, so a concurrent `post` is
                // either taken by this loop or finds the flag false and schedules a drain.
                m_drain_scheduled = false;
                return;
            }
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Runs without the lock, so work can itself call `post`.
        work();
        // Checked after each item, so at least one runs even with a budget of zero.
        if (std::chrono::steady_clock::now() - started >= m_slice_budget)
            break;
    }
    {
        // If work remains the flag stays true, which keeps `post` from attaching a second drain
        // beside the one scheduled below.
        std::scoped_lock lock(m_mutex);
        if (m_posted.empty()) {
            m_drain_scheduled = false;
            return;
        }
    }
    // The rest waits below the window's layout and paint (GTK's resize and redraw priorities), which a drain at the
    // default priority that is always ready would hold off.
    schedule_drain(G_PRIORITY_DEFAULT_IDLE);
}

TimerId GlibLoop::start_timer(std::chrono::milliseconds delay, std::function<void()> callback)
{
    TimerId id = m_next_timer++;
    auto timer = std::make_unique<Timer>();
    timer->callback = std::move(callback);
    // A negative delay becomes 0 and fires as soon as the loop gets to it.
    timer->source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
    g_source_set_callback(
        timer->source, on_timer, std::make_unique<TimerData>(TimerData { this, id }).release(), free_timer);
    g_source_attach(timer->source, m_context);
    m_timers.emplace(id, std::move(timer));
    return id;
}

void GlibLoop::cancel_timer(TimerId timer)
{
    auto found = m_timers.find(timer);
    // An id that has already fired or been cancelled is ignored.
    if (found == m_timers.end())
        return;
    g_source_destroy(found->second->source);
    g_source_unref(found->second->source);
    m_timers.erase(found);
}

void GlibLoop::fire_timer(TimerId timer)
{
    auto found = m_timers.find(timer);
    if (found == m_timers.end())
        return;
    // Taken out of the map before the callback runs: the callback may start timers or cancel its
    // own id without disturbing this entry, and `owned` keeps the function alive meanwhile.
    auto owned = std::move(found->second);
    m_timers.erase(found);
    owned->callback();
    // The source removes itself when this callback returns; only our reference is left to drop.
    g_source_unref(owned->source);
}

void GlibLoop::run()
{
    g_main_loop_run(m_loop);
}

void GlibLoop::quit()
{
    g_main_loop_quit(m_loop);
}

} // namespace platform::webview
