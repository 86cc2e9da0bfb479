#include "platform/webview/shell.hpp"

#include "platform/reactive/runtime.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/webview/glib_loop.hpp"

#include <gtk/gtk.h>

#include <mutex>

namespace platform::webview {

namespace {

struct ProviderProps {
    platform::reactive::Node child;
    WebViewControl* view = nullptr;

    bool operator==(ProviderProps const&) const = default;
};

platform::reactive::Node WebViewProvider(platform::reactive::Scope& scope, ProviderProps const& props)
{
    scope.provide_context(WebViewContext { props.view });
    return props.child;
}

std::mutex s_loop_mutex;
GlibLoop* s_loop = nullptr;

} // namespace

bool initialize_toolkit()
{
    static bool const initialised = gtk_init_check(nullptr, nullptr);
    return initialised;
}

int run_shell(DesktopWindowOptions options, platform::reactive::Node root, ShellHooks hooks)
{
    if (!initialize_toolkit())
        return 1;
    GlibLoop loop;
    DesktopHost host(loop, std::move(options));
    platform::reactive::Runtime runtime(
        loop, host, platform::reactive::component(WebViewProvider, ProviderProps { std::move(root), &host }));
    host.attach(runtime);
    host.set_exit_handler([&loop] { loop.quit(); });
    if (hooks.on_menu)
        host.set_menu_handler(hooks.on_menu);
    if (hooks.on_window_event)
        host.set_window_event_handler(hooks.on_window_event);
    {
        std::scoped_lock lock(s_loop_mutex);
        s_loop = &loop;
    }
    host.show();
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
