/*
 * Puts together the settings menu from the theme, zoom, chat and usage components, with the dialog
 * for deleting old records beside it. One signal joins the two: the usage component's delete
 * handler sets it to true, and the dialog and the form inside it receive the same signal. The four
 * menu components carry keys built from a count in the application settings, so a change of that
 * count replaces them.
 */
#include "vela_engine/view/system/settings.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/system/chat.hpp>
#include <vela_engine/view/system/theme.hpp>
#include <vela_engine/view/system/usage.hpp>
#include <vela_engine/view/system/zoom.hpp>

#include <tarn_ui/feedback/modal.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace vela_engine::view::system {

Node SystemSettings(Scope& scope)
{
    auto const show_delete_records = scope.use_signal(false);
    auto title = TARN_MUST(localize("delete-records"));
    auto open_delete_records
        = reactive::Handler<std::monostate>([show_delete_records](std::monostate) { show_delete_records.set(true); });
    // A setting written behind that could not be saved takes the stored settings back: the controls are made anew
    // and show them, as after a failure in place.
    auto const settings = layout::use_signal<extension::init::AppInit>(scope);
    // The memo narrows the settings signal to this one count, so a settings change that leaves the
    // count as it was also leaves the keys, and the mounted controls, alone.
    auto const restored = scope.use_memo([settings] { return settings.read().restored(); });
    // The name keeps the siblings' keys apart and the count renews them: when it goes from 0 to 1,
    // "zoom-0" becomes "zoom-1" and that component mounts again with fresh signals.
    auto const key
        = [round = std::to_string(restored.read())](std::string_view name) { return std::string(name) + "-" + round; };
    return Node::fragment({
        Element("div")
            .attribute("class", "system-settings menu")
            .child(component(theme::SetTheme, key("theme")))
            .child(component(zoom::SetZoomLevel, key("zoom")))
            .child(component(chat::ConfigChatModel, key("chat")))
            .child(component(usage::LocalDataManager, usage::LocalDataManagerProps { .on_delete = open_delete_records },
                key("usage")))
            .build(),
        component(tarn_ui::feedback::ModalCard,
            tarn_ui::feedback::ModalCardProps { .visible = show_delete_records,
                .size = "27rem",
                .title = std::move(title),
                .children = component(usage::DeleteOutdatedRecords,
                    usage::DeleteOutdatedRecordsProps { .shown = show_delete_records }) }),
    });
}

} // namespace vela_engine::view::system
