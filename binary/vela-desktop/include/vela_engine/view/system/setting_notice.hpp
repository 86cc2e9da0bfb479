#pragma once

#include <platform/reactive/signal.hpp>

#include <string>
#include <string_view>

namespace vela_engine::extension::init {
class AppInit;
class SettingsStore;
} // namespace vela_engine::extension::init

namespace vela_engine::view::system {

/// Saves `value` as `key` of `section` in the window's settings and "app.ini", in one change of `settings`, and
/// rewrites the section's environment file into `store` (`window.env` for "Window", `chat.env` for "Chat"; other
/// sections have none). True when the setting was saved. A setting that could not be saved (a refused value, a
/// folder made read-only, a full disk) is shown to the user as a notice naming the file and the reason, and the
/// settings stay as stored, so that the control can show the stored value again. Settings written behind show a failure
/// of that write when it comes, taking back what the file holds. On the UI thread only.
bool save_setting_or_notify(platform::reactive::Signal<extension::init::AppInit> const& settings,
    extension::init::SettingsStore& store, std::string_view section, std::string_view key, std::string value);

} // namespace vela_engine::view::system
