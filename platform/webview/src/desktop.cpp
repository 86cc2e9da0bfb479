/*
 * Passes the application's requests to the window system's services and mirrors the window's state
 * in `m_status`. A close with guards registered runs in stages: `handle_close_request` marks the
 * status as closing and starts a timer, the posted `start_guards` starts the guards' tasks, and
 * either the last `guard_finished` or the timer leads to `close_now`. Work posted to the loop
 * holds a weak reference to `m_alive`, so it does nothing once the object is gone. The hooks at
 * the end tie menu listeners and close guards to a component's life.
 */
#include "platform/webview/desktop.hpp"

#include "platform/webview/desktop_host.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace platform::webview {

namespace reactive = platform::reactive;

Desktop::Desktop(reactive::UiLoop& loop, DesktopServices& services, WindowStatus initial,
    std::chrono::milliseconds close_bound)
    : m_loop(loop)
    , m_services(services)
    , m_close_bound(close_bound)
    , m_status(std::move(initial))
    , m_alive(std::make_shared<bool>(true))
{
}

Desktop::~Desktop()
{
    // The timer's callback holds a bare `this`, without the `m_alive` check that posted work
    // makes, so it must not outlive the object.
    if (m_bound_timer != 0)
        m_loop.cancel_timer(m_bound_timer);
    // Destroys unfinished guard tasks while the other members still exist, whatever their order of
    // declaration.
    m_running.clear();
}

DesktopAnswer<MessageAnswer> Desktop::show_message(MessageRequest request)
{
    // The request is moved out when the callable runs, so a second run would pass on an emptied
    // request.
    return DesktopAnswer<MessageAnswer>(m_loop, [this, request = std::move(request)](auto answer) mutable {
        m_services.show_message(std::move(request), std::move(answer));
    });
}

DesktopAnswer<std::vector<std::filesystem::path>> Desktop::choose_files(FileDialogRequest request)
{
    return DesktopAnswer<std::vector<std::filesystem::path>>(
        m_loop, [this, request = std::move(request)](auto answer) mutable {
            m_services.choose_files(std::move(request), std::move(answer));
        });
}

DesktopAnswer<std::optional<std::string>> Desktop::read_clipboard_text()
{
    return DesktopAnswer<std::optional<std::string>>(
        m_loop, [this](auto answer) { m_services.read_clipboard_text(std::move(answer)); });
}

DesktopAnswer<std::optional<RgbaImage>> Desktop::read_clipboard_image()
{
    return DesktopAnswer<std::optional<RgbaImage>>(
        m_loop, [this](auto answer) { m_services.read_clipboard_image(std::move(answer)); });
}

void Desktop::set_title(std::string title)
{
    // The service comes first because the update below moves the string away.
    m_services.set_title(title);
    m_status.update([&](WindowStatus& status) { status.title = std::move(title); });
}

void Desktop::set_fullscreen(bool fullscreen)
{
    m_services.set_fullscreen(fullscreen);
    m_status.update([&](WindowStatus& status) { status.fullscreen = fullscreen; });
}

Result<void> Desktop::set_zoom(double factor)
{
    // The finite check is needed besides the comparison: `NaN <= 0` is false, so NaN would pass
    // the second test alone.
    if (!std::isfinite(factor) || factor <= 0)
        return Error { "invalid zoom factor: " + std::to_string(factor) };
    auto applied = m_services.set_zoom(factor);
    // A zoom that the service refuses leaves the status at the old factor.
    if (applied.is_error())
        return applied;
    m_status.update([&](WindowStatus& status) { status.zoom = factor; });
    return {};
}

void Desktop::request_close()
{
    if (handle_close_request())
        close_now();
}

void Desktop::handle_window_event(WindowEvent const& event)
{
    switch (event.kind) {
    case WindowEvent::Kind::CloseRequested:
        return;
    case WindowEvent::Kind::FocusGained:
        m_status.update([](WindowStatus& status) { status.focused = true; });
        return;
    case WindowEvent::Kind::FocusLost:
        m_status.update([](WindowStatus& status) { status.focused = false; });
        return;
    case WindowEvent::Kind::ThemeChanged:
        m_status.update([&](WindowStatus& status) { status.dark = event.dark; });
        return;
    }
}

void Desktop::handle_menu_command(std::string const& id)
{
    // Copies: a listener may unmount others while it runs.
    std::vector<std::function<void(std::string const&)>> listeners;
    listeners.reserve(m_menus.size());
    for (auto const& menu : m_menus)
        listeners.push_back(menu.listener);
    for (auto const& listener : listeners)
        listener(id);
}

// Returns whether the caller may close the window at once. False means that a close is already
// under way or that guards now hold it, and `close_now` follows later.
bool Desktop::handle_close_request()
{
    // A repeated request while guards run is dropped, so the guards start once and only one bound
    // timer exists.
    if (m_status.peek().closing)
        return false;
    if (m_guards.empty())
        return true;
    m_status.update([](WindowStatus& status) { status.closing = true; });
    // The bound counts from the request, not from the guards' start, so a guard that never
    // finishes delays the close by no more than this.
    m_bound_timer = m_loop.start_timer(m_close_bound, [this] {
        // The timer has fired, so its id is forgotten before `close_now` would cancel it.
        m_bound_timer = 0;
        close_now();
    });
    // The guards start from the loop, not inside the window system's close event that asked.
    m_loop.post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            start_guards();
    });
    return false;
}

void Desktop::start_guards()
{
    // The bound may have passed before this posted call ran; `close_now` has then cleared
    // `closing`, and no guard may start any more.
    if (!m_status.peek().closing)
        return;
    for (auto const& guard : m_guards) {
        auto running = std::make_unique<RunningGuard>();
        // The callable is copied and kept beside its task: a coroutine lambda reads its captures
        // from the callable, and `set_close_guard` may replace the registered one meanwhile.
        running->guard = guard.guard;
        running->task = running->guard();
        m_running.push_back(std::move(running));
    }
    // Every guard may have been removed between the request and this turn of the loop.
    if (m_running.empty()) {
        close_now();
        return;
    }
    // Started after all are in place: a guard that finishes at once must not close the window before the others
    // have started.
    for (std::size_t i = 0; i < m_running.size(); ++i) {
        // Points to the heap object, not to the vector's slot, so it stays valid for as long as
        // `m_running` holds the entry.
        auto* raw = m_running[i].get();
        raw->task.start([this, raw, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.lock())
                return;
            raw->done = true;
            // Later, outside the finishing task's frame, which closing destroys.
            m_loop.post([this, alive] {
                if (alive.lock())
                    guard_finished();
            });
        });
    }
}

void Desktop::guard_finished()
{
    // An empty list means the close already happened, and `all_of` on it would be true and close
    // again. When two guards finish before either posted call runs, the first call closes and the
    // second stops here.
    if (m_running.empty())
        return;
    bool all_done = std::all_of(m_running.begin(), m_running.end(), [](auto const& running) { return running->done; });
    if (all_done)
        close_now();
}

void Desktop::close_now()
{
    if (m_bound_timer != 0) {
        m_loop.cancel_timer(m_bound_timer);
        m_bound_timer = 0;
    }
    // Guards still running at the bound are cancelled.
    m_running.clear();
    // Left set, it would make `handle_close_request` turn down every later request, which matters
    // when closing only hides the window.
    m_status.update([](WindowStatus& status) { status.closing = false; });
    m_services.close_window();
}

std::uint64_t Desktop::add_menu_listener(std::function<void(std::string const&)> listener)
{
    // Menu listeners and guards draw from one counter, so an id names one entry across both lists
    // and `remove` can search both.
    auto id = m_next_id++;
    m_menus.push_back({ id, std::move(listener) });
    return id;
}

void Desktop::set_menu_listener(std::uint64_t id, std::function<void(std::string const&)> listener)
{
    // Replacing in place keeps the listener's position in the calling order; an unknown id changes
    // nothing.
    for (auto& menu : m_menus) {
        if (menu.id == id)
            menu.listener = std::move(listener);
    }
}

std::uint64_t Desktop::add_close_guard(std::function<reactive::Task<void>()> guard)
{
    auto id = m_next_id++;
    m_guards.push_back({ id, std::move(guard) });
    return id;
}

void Desktop::set_close_guard(std::uint64_t id, std::function<reactive::Task<void>()> guard)
{
    for (auto& known : m_guards) {
        // A guard already running is unaffected, as it works from its own copy.
        if (known.id == id)
            known.guard = std::move(guard);
    }
}

void Desktop::remove(std::uint64_t id)
{
    std::erase_if(m_menus, [&](Menu const& menu) { return menu.id == id; });
    std::erase_if(m_guards, [&](Guard const& guard) { return guard.id == id; });
}

namespace {

// Unregisters a component's menu listener or close guard when the component goes.
class Registration {
public:
    Registration(Desktop& desktop, std::uint64_t id) : m_desktop(desktop), m_id(id) { }
    // A copy's destructor would unregister the id while the original is still in use.
    Registration(Registration const&) = delete;
    Registration& operator=(Registration const&) = delete;
    ~Registration() { m_desktop.remove(m_id); }
    std::uint64_t id() const { return m_id; }

private:
    Desktop& m_desktop;
    std::uint64_t m_id;
};

} // namespace

Desktop& use_desktop(reactive::Scope& scope)
{
    auto const* context = scope.try_use_context<DesktopContext>();
    // The scope must lie below a provider of `DesktopContext` whose desktop is set.
    assert(context && context->desktop && "the shell provides the desktop");
    return *context->desktop;
}

// The first call in a scope registers the listener; later calls replace it under the same id, so a
// menu command reaches the captures of the latest render.
void use_menu_command(reactive::Scope& scope, std::function<void(std::string const& id)> listener)
{
    auto& desktop = use_desktop(scope);
    bool made = false;
    auto& registration = scope.use_hook<std::unique_ptr<Registration>>([&] {
        made = true;
        return std::make_unique<Registration>(desktop, desktop.add_menu_listener(listener));
    });
    if (!made)
        desktop.set_menu_listener(registration->id(), std::move(listener));
}

void use_close_guard(reactive::Scope& scope, std::function<reactive::Task<void>()> guard)
{
    auto& desktop = use_desktop(scope);
    bool made = false;
    auto& registration = scope.use_hook<std::unique_ptr<Registration>>([&] {
        made = true;
        // Copied, not moved, since the lambda only borrows the parameter; the move below happens
        // only when this did not run.
        return std::make_unique<Registration>(desktop, desktop.add_close_guard(guard));
    });
    if (!made)
        desktop.set_close_guard(registration->id(), std::move(guard));
}

} // namespace platform::webview
