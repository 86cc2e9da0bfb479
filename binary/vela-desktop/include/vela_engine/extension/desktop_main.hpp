#pragma once

#include <functional>

namespace platform::webview {
class DesktopHost;
} // namespace platform::webview

namespace vela_engine::extension {

/// The desktop application's whole run: boots the framework, completes the user settings, builds the native menu bar,
/// starts the evaluation service and opens the window, which shows what was open at the end of the last run. `on_open`,
/// when given, is called once the window is open, before its loop runs (a test's way to the window). The process ends
/// inside, when the window's close ends the shell.
[[noreturn]] void run_desktop_application(std::function<void(platform::webview::DesktopHost&)> on_open = {});

} // namespace vela_engine::extension
