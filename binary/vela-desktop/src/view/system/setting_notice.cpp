/*
 * Saves one setting and shows a notice if that fails, either at once or in a later write. The
 * return value covers just the immediate step, so true can still be followed by a failure notice.
 */
#include "vela_engine/view/system/setting_notice.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <utility>

namespace vela_engine::view::system {

namespace {

    using extension::init::AppInit;
    using extension::init::SettingsStore;

    constexpr std::string_view settings_target = "vela_engine::view::system::settings";

} // namespace

bool save_setting_or_notify(Signal<AppInit> const& settings, SettingsStore& store, std::string_view section,
    std::string_view key, std::string value)
{
    // A write behind that fails later is shown the same way, and the settings take back what the file holds.
    auto failed = [settings, store = &store](std::string message, tarn_core::application::IniDocument held) {
        // Restored before the notice appears, so the page already shows the held values.
        settings.update([&](AppInit& init) { extension::init::restore_settings(init, *store, std::move(held)); });
        layout::show_failure(settings_target, std::move(message), settings.peek().path());
    };
    // Set from inside the update, which therefore has to run its function before it returns.
    bool saved = false;
    settings.update([&](AppInit& init) {
        auto const set = extension::init::save_setting(init, store, section, key, std::move(value), failed);
        if (set.is_error()) {
            layout::show_failure(settings_target, std::string(set.error().message()), init.path());
            return;
        }
        saved = true;
    });
    return saved;
}

} // namespace vela_engine::view::system
