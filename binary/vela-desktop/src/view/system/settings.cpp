#include "vela_engine/view/system/settings.hpp"

#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/system/chat.hpp>
#include <vela_engine/view/system/theme.hpp>
#include <vela_engine/view/system/usage.hpp>
#include <vela_engine/view/system/zoom.hpp>

#include <tarn_ui/feedback/modal.hpp>

#include <variant>

namespace vela_engine::view::system {

Node SystemSettings(Scope& scope)
{
    auto const show_delete_records = scope.use_signal(false);
    auto title = TARN_MUST(localize("delete-records"));
    auto open_delete_records
        = reactive::Handler<std::monostate>([show_delete_records](std::monostate) { show_delete_records.set(true); });
    return Node::fragment({
        Element("div")
            .attribute("class", "system-settings menu")
            .child(component(theme::SetTheme))
            .child(component(zoom::SetZoomLevel))
            .child(component(chat::ConfigChatModel))
            .child(
                component(usage::LocalDataManager, usage::LocalDataManagerProps { .on_delete = open_delete_records }))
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
