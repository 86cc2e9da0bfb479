#pragma once

#include "platform/reactive/scope.hpp"
#include "platform/reactive/signal.hpp"
#include "platform/reactive/task.hpp"
#include "platform/reactive/ui_loop.hpp"
#include "platform/webview/desktop_services.hpp"
#include "platform/webview/image.hpp"
#include "platform/webview/result.hpp"

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::webview {

struct WindowEvent;

/// What a file dialog asks for.
enum class FileDialogKind : std::uint8_t {
    Open,
    OpenMultiple,
    /// Asks before replacing an existing file.
    Save,
    Folder,
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    /// The file name a save dialog starts with.
    std::string suggested_name;
    /// The folder the dialog starts in; empty for the platform's choice.
    std::filesystem::path start_folder;
};

/// The buttons of a message box; `ByKind` gives Yes and No to a question and OK to the rest.
enum class MessageButtons : std::uint8_t {
    ByKind,
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
};

struct MessageRequest {
    MessageKind kind = MessageKind::Info;
    std::string title;
    std::string text;
    MessageButtons buttons = MessageButtons::ByKind;
};

/// The native services of a desktop window. Each request is answered once through its callback, later: never
/// inside the call, and without a nested main loop, so that the caller's event handler has returned before any
/// answer arrives. UI thread only.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    /// A message box, modal to the window.
    virtual void show_message(MessageRequest request, std::function<void(MessageAnswer)> answer) = 0;
    /// A file or folder dialog, modal to the window: the chosen paths, none when the user cancels.
    virtual void choose_files(FileDialogRequest request, std::function<void(std::vector<std::filesystem::path>)> answer)
        = 0;
    virtual void read_clipboard_text(std::function<void(std::optional<std::string>)> answer) = 0;
    virtual void read_clipboard_image(std::function<void(std::optional<RgbaImage>)> answer) = 0;
    virtual void write_clipboard_text(std::string const& text) = 0;
    virtual void write_clipboard_image(RgbaImage const& image) = 0;

    virtual void set_title(std::string const& title) = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    /// Fails for a factor that is not finite or not above zero.
    virtual Result<void> set_zoom(double factor) = 0;
    /// Closes the window as its close behaviour says, without asking the close guards again.
    virtual void close_window() = 0;
    /// Lets the page's frames (never the page itself) load pages of `url`'s origin; only http and https addresses
    /// count, any other is ignored.
    virtual void allow_frame_origin(std::string const& url) = 0;
};

/// The window as components see it.
struct WindowStatus {
    bool focused = true;
    /// The system's colour scheme.
    bool dark = false;
    bool fullscreen = false;
    double zoom = 1.0;
    std::string title;
    /// A close request is waiting for the close guards.
    bool closing = false;

    bool operator==(WindowStatus const&) const = default;
};

/// An awaitable answer of the desktop services. The awaiting task resumes from the UI loop; a task cancelled while
/// it waits never resumes, and the late answer is dropped.
template<typename T> class DesktopAnswer {
public:
    using Start = std::function<void(std::function<void(T)>)>;

    DesktopAnswer(platform::reactive::UiLoop& loop, Start start)
        : m_loop(loop)
        , m_start(std::move(start))
        , m_state(std::make_shared<State>())
    {
    }
    DesktopAnswer(DesktopAnswer const&) = delete;
    DesktopAnswer& operator=(DesktopAnswer const&) = delete;
    ~DesktopAnswer() { m_state->cancelled = true; }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        // Posted even when the service answers at once: the task never resumes inside the request's caller.
        m_start([state = m_state, loop = &m_loop](T value) {
            loop->post([state, value = std::move(value)]() mutable {
                if (state->cancelled || state->value)
                    return;
                state->value.emplace(std::move(value));
                state->handle.resume();
            });
        });
    }
    T await_resume() { return std::move(*m_state->value); }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::optional<T> value;
        bool cancelled = false;
    };

    platform::reactive::UiLoop& m_loop;
    Start m_start;
    std::shared_ptr<State> m_state;
};

/// The desktop window of the application as its components use it: window status and events, menu commands,
/// a close request that components may hold (with a bound), awaitable dialogs and clipboard, title, full screen and
/// zoom. Provided to components as `DesktopContext`; UI thread only. Requests are best built as named values before
/// `co_await` (g++ 12 mishandles aggregate temporaries inside a co_await expression).
class Desktop {
public:
    /// How long a close request waits for the close guards before the window closes anyway.
    static constexpr std::chrono::milliseconds default_close_bound { 5000 };

    Desktop(platform::reactive::UiLoop& loop, DesktopServices& services, WindowStatus initial,
        std::chrono::milliseconds close_bound = default_close_bound);
    ~Desktop();
    Desktop(Desktop const&) = delete;
    Desktop& operator=(Desktop const&) = delete;

    /// The window's status, subscribing the running render.
    platform::reactive::Signal<WindowStatus> status() const { return m_status; }

    DesktopAnswer<MessageAnswer> show_message(MessageRequest request);
    DesktopAnswer<std::vector<std::filesystem::path>> choose_files(FileDialogRequest request);
    DesktopAnswer<std::optional<std::string>> read_clipboard_text();
    DesktopAnswer<std::optional<RgbaImage>> read_clipboard_image();
    void write_clipboard_text(std::string const& text) { m_services.write_clipboard_text(text); }
    void write_clipboard_image(RgbaImage const& image) { m_services.write_clipboard_image(image); }

    void set_title(std::string title);
    void set_fullscreen(bool fullscreen);
    /// Fails, leaving the zoom, for a factor that is not finite or not above zero.
    Result<void> set_zoom(double factor);
    /// Asks to close the window, as its close button does.
    void request_close();
    /// Lets frames of the page show pages of `url`'s origin (http or https).
    void allow_frame_origin(std::string const& url) { m_services.allow_frame_origin(url); }

    // The host's side.
    /// Focus, blur and theme changes update the status; a close request goes to `handle_close_request`.
    void handle_window_event(WindowEvent const& event);
    void handle_menu_command(std::string const& id);
    /// Whether the window may close at once. Otherwise every close guard's task starts, and the window closes
    /// (`DesktopServices::close_window`) when all have finished or the bound has passed, whichever comes first;
    /// a request while one is waiting changes nothing.
    bool handle_close_request();

    // Registrations of the hooks below; each id is removed with its component.
    std::uint64_t add_menu_listener(std::function<void(std::string const&)> listener);
    void set_menu_listener(std::uint64_t id, std::function<void(std::string const&)> listener);
    std::uint64_t add_close_guard(std::function<platform::reactive::Task<void>()> guard);
    void set_close_guard(std::uint64_t id, std::function<platform::reactive::Task<void>()> guard);
    void remove(std::uint64_t id);

private:
    struct Menu {
        std::uint64_t id;
        std::function<void(std::string const&)> listener;
    };
    struct Guard {
        std::uint64_t id;
        std::function<platform::reactive::Task<void>()> guard;
    };
    struct RunningGuard {
        std::function<platform::reactive::Task<void>()> guard;
        platform::reactive::Task<void> task; // after `guard`, whose captures it may use
        bool done = false;
    };

    void start_guards();
    void guard_finished();
    void close_now();

    platform::reactive::UiLoop& m_loop;
    DesktopServices& m_services;
    std::chrono::milliseconds m_close_bound;
    platform::reactive::Signal<WindowStatus> m_status;
    std::vector<Menu> m_menus;
    std::vector<Guard> m_guards;
    std::vector<std::unique_ptr<RunningGuard>> m_running;
    platform::reactive::TimerId m_bound_timer = 0;
    std::uint64_t m_next_id = 1;
    std::shared_ptr<bool> m_alive;
};

/// The context that carries the desktop to components.
struct DesktopContext {
    Desktop* desktop = nullptr;

    bool operator==(DesktopContext const&) const = default;
};

/// The desktop of the nearest provider; asserts that one is provided (the shell provides it).
Desktop& use_desktop(platform::reactive::Scope& scope);

/// Hears the ids of the native menu's items (clicked or by accelerator) while the component is mounted; the
/// latest render's listener applies.
void use_menu_command(platform::reactive::Scope& scope, std::function<void(std::string const& id)> listener);

/// Holds a close request of the window while the task that `guard` makes runs (a backup, a last record), at most
/// for the desktop's bound; the latest render's guard applies.
void use_close_guard(platform::reactive::Scope& scope, std::function<platform::reactive::Task<void>()> guard);

} // namespace platform::webview
