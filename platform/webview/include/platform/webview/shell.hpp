#pragma once

#include "platform/reactive/node.hpp"
#include "platform/webview/desktop_host.hpp"
#include "platform/webview/window.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace platform::webview {

/// What the caller of `run_shell` hears of the window.
struct ShellHooks {
    /// Menu item ids, on the UI thread.
    std::function<void(std::string const& id)> on_menu;
    std::function<void(WindowEvent const&)> on_window_event;
    /// Receives the runtime's reports of failed renders (one line each); standard error when absent.
    std::function<void(std::string_view)> on_render_error;
    /// Called once the page has been requested, before the root's first render and before the window shows: the
    /// start-up work that the first render needs runs here while the web view's processes start.
    std::function<void(DesktopHost&)> before_first_render;
    /// Called once the window is open, before the loop runs.
    std::function<void(DesktopHost&)> on_open;
};

/// Prepares the environment that GTK and the web view read when they start: the web view passes its buffers through
/// shared memory (see `DesktopHost`, which sets it too when this did not run). Neither the window nor the web view's
/// processes draw anything with GL (the web view's page is drawn without it), so GTK is told not to probe the GL
/// drivers as it opens the display, here and in the web view's processes, which start GTK too (loading a rasteriser
/// takes tens of milliseconds, and what it loads and allocates stays for the process's life);
/// `restore_toolkit_environment` takes that back once they have read it, so that the programs the application starts
/// do not inherit it. When no session bus can be reached or started (no address, no socket in the runtime folder, no
/// `dbus-launch`), the bus address is set to one that fails at once, so nothing forks to try to start a bus. Values
/// that the user set stand. Call before any other thread starts.
void prepare_toolkit_environment();

/// Initialises GTK for this process; false when no display can be opened. Safe to call more than once.
bool initialize_toolkit();

/// Takes back what `prepare_toolkit_environment` set only for the toolkit's start (the user's own values stand); call
/// once GTK and the web view's processes have started. Does nothing when nothing is left to take back.
void restore_toolkit_environment();

/// Opens the window with `options` (its page requested first, then `before_first_render` runs), renders `root` into
/// it (below providers of `WebViewContext` and `DesktopContext`, with a worker pool for `Scope::run_on_worker`; close
/// guards hold the window's close) and runs the default main context on the calling thread until closing the window
/// ends the shell (`CloseBehaviour::ExitWhenLastClosed`) or `quit_shell` is called. Returns 0, or 1 when the toolkit
/// cannot start. While it runs, `post_to_shell` reaches its loop.
int run_shell(DesktopWindowOptions options, platform::reactive::Node root, ShellHooks hooks = {});

/// Ends a running `run_shell`; does nothing when none runs. UI thread only.
void quit_shell();

/// Runs `work` on the thread of the running shell, from any thread; false (and `work` is dropped) when no shell runs.
bool post_to_shell(std::function<void()> work);

} // namespace platform::webview
