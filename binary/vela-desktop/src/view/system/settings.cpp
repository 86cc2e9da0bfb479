#include "vela_engine/view/system/settings.hpp"

#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/system/chat.hpp>
#include <vela_engine/view/system/theme.hpp>
#include <vela_engine/view/system/usage.hpp>
#include <vela_engine/view/system/zoom.hpp>

#include <tarn_ui/feedback/modal.hpp>

namespace vela_engine::view::system {

namespace reactive = platform::reactive;
using reactive::Element;
using reactive::Node;

Node SystemSettings(reactive::Scope& scope)
{
    auto const show_delete_records = scope.use_signal(false);
    auto title = TARN_MUST(localize("delete-records"));
    auto open_delete_records = [show_delete_records] { show_delete_records.set(true); };
    return Node::fragment({
        Element("div")
            .attribute("class", "system-settings menu")
            .child(reactive::component(theme::SetTheme))
            .child(reactive::component(zoom::SetZoomLevel))
            .child(reactive::component(chat::ConfigChatModel))
            .child(reactive::component(usage::LocalDataManager, usage::LocalDataManagerProps { open_delete_records }))
            .build(),
        reactive::component(tarn_ui::feedback::ModalCard,
            tarn_ui::feedback::ModalCardProps::build(show_delete_records, std::move(title),
                reactive::component(
                    usage::DeleteOutdatedRecords, usage::DeleteOutdatedRecordsProps { show_delete_records }))
                .set_size("27rem")),
    });
}

} // namespace vela_engine::view::system
