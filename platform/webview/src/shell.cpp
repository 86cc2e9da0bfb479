#include "platform/webview/shell.hpp"

#include "platform/base/workers.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/reactive/worker_pool.hpp"
#include "platform/webview/desktop.hpp"
#include "platform/webview/glib_loop.hpp"
#include "platform/webview/startup_probe.hpp"
#include "shared_buffers.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform::webview {

namespace {

    struct ProviderProps {
        platform::reactive::Node child;
        WebViewControl* view = nullptr;
        Desktop* desktop = nullptr;
    };

    platform::reactive::Node ShellProvider(platform::reactive::Scope& scope, ProviderProps const& props)
    {
        scope.provide_context(WebViewContext { props.view });
        scope.provide_context(DesktopContext { props.desktop });
        return props.child;
    }

    std::mutex s_loop_mutex;
    GlibLoop* s_loop = nullptr;

    constexpr char const* gl_variable = "GDK_GL";
    // Whether `prepare_toolkit_environment` set GDK_GL (and so `restore_toolkit_environment` takes it back).
    bool s_gl_disabled_for_start = false;

    constexpr char const* bus_variable = "DBUS_SESSION_BUS_ADDRESS";
    // The D-Bus libraries' own place for the launcher, searched besides PATH.
    constexpr char const* system_bus_launcher = "/usr/bin/dbus-launch";

    // Whether no session bus can be reached or started: no address in the environment, no socket at the runtime
    // folder's standard place and no `dbus-launch` to start one.
    bool session_bus_unreachable()
    {
        if (std::getenv(bus_variable))
            return false;
        std::error_code error;
        if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
            if (std::filesystem::exists(std::filesystem::path(runtime) / "bus", error))
                return false;
        }
        if (gchar* launcher = g_find_program_in_path("dbus-launch")) {
            g_free(launcher);
            return false;
        }
        return !std::filesystem::exists(system_bus_launcher, error);
    }

} // namespace

void prepare_toolkit_environment()
{
    share_buffers_in_memory();
    if (!s_gl_disabled_for_start && !std::getenv(gl_variable))
        s_gl_disabled_for_start = ::setenv(gl_variable, "disable", 0) == 0;
    // Without a session bus, GTK, the settings and the web view would each try to start one as they start (a fork and
    // a search of PATH every time) and fail. An address that refers to no bus fails at once; it stays for the programs
    // the application starts, which could reach no bus either.
    if (session_bus_unreachable())
        ::setenv(bus_variable, "disabled:", 0);
}

bool initialize_toolkit()
{
    static bool const initialised = gtk_init_check(nullptr, nullptr);
    return initialised;
}

void restore_toolkit_environment()
{
    // Unsetting frees nothing, so threads that read the environment meanwhile stay safe.
    if (s_gl_disabled_for_start)
        ::unsetenv(gl_variable);
    s_gl_disabled_for_start = false;
}

int run_shell(DesktopWindowOptions options, platform::reactive::Node root, ShellHooks hooks)
{
    if (!initialize_toolkit())
        return 1;
    report_startup_stage("toolkit initialised");
    GlibLoop loop;
    WindowStatus status;
    status.title = options.window.title;
    status.fullscreen = options.window.fullscreen;
    // The page is requested first: the web view's processes are the slowest part of the start, and what follows
    // runs while they start. Their requests and messages are handled only once the loop runs, after all of it.
    DesktopHost host(loop, std::move(options));
    report_startup_stage("web view created");
    host.load_page();
    // The load has started the web view's processes, which start GTK too: they have read the environment.
    restore_toolkit_environment();
    report_startup_stage("page requested");
    if (hooks.before_first_render)
        hooks.before_first_render(host);
    // Declared after the loop they post to, so destroyed (and joined) before it.
    platform::reactive::WorkerPool workers(platform::base::worker_policy().view_workers);
    status.dark = system_prefers_dark();
    Desktop desktop(loop, host, std::move(status));
    platform::reactive::Runtime runtime(
        loop, host, platform::reactive::component(ShellProvider, ProviderProps { std::move(root), &host, &desktop }));
    runtime.set_worker_pool(workers);
    if (hooks.on_render_error)
        runtime.set_error_log(std::move(hooks.on_render_error));
    host.attach(runtime);
    host.set_exit_handler([&loop] { loop.quit(); });
    host.set_close_handler([&desktop] { return desktop.handle_close_request(); });
    host.set_menu_handler([&desktop, on_menu = std::move(hooks.on_menu)](std::string const& id) {
        desktop.handle_menu_command(id);
        if (on_menu)
            on_menu(id);
    });
    host.set_window_event_handler(
        [&desktop, on_window_event = std::move(hooks.on_window_event)](WindowEvent const& event) {
            desktop.handle_window_event(event);
            if (on_window_event)
                on_window_event(event);
        });
    {
        std::scoped_lock lock(s_loop_mutex);
        s_loop = &loop;
    }
    host.show_window();
    if (hooks.on_open)
        hooks.on_open(host);
    loop.run();
    {
        std::scoped_lock lock(s_loop_mutex);
        s_loop = nullptr;
    }
    return 0;
}

void quit_shell()
{
    std::scoped_lock lock(s_loop_mutex);
    if (s_loop)
        s_loop->quit();
}

bool post_to_shell(std::function<void()> work)
{
    std::scoped_lock lock(s_loop_mutex);
    if (!s_loop)
        return false;
    s_loop->post(std::move(work));
    return true;
}

} // namespace platform::webview
