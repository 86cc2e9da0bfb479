/*
 * Builds the parts that the explorer's menus are put together from, and holds small jobs their
 * entries start. An entry is a focusable link with an icon and a label; root_menu and node_menu
 * wrap a list of entries and a trigger in a dropdown that opens on hover. The jobs return no
 * result to the caller: a failed clipboard copy is shown to the user as a notice, while a failed
 * desktop open or activity record goes only to the log.
 */
#include "vela_engine/view/explorer/local/menu_entry.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/navigation/dropdown.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <utility>

namespace vela_engine::view::explorer::local {

namespace {

    Node icon_text(Node icon, std::string label)
    {
        auto children
            = Node::fragment({ std::move(icon), Element("span").child(Node::text(std::move(label))).build() });
        return component(&tarn_ui::icon::IconText, tarn_ui::icon::IconTextProps::build(std::move(children)));
    }

    Node dropdown(std::vector<Node> items, Node trigger, std::string class_name)
    {
        return component(&tarn_ui::navigation::Dropdown,
            tarn_ui::navigation::DropdownProps { .hoverable = true,
                .class_list = tarn_ui::Class::from_text(std::move(class_name)),
                .trigger = std::move(trigger),
                .items = std::move(items) });
    }

} // namespace

Node entry_content(EntryIcon icon, std::string label)
{
    return icon_text(component(icon, tarn_ui::icon::SvgIconProps { .width = 14 }), std::move(label));
}

Node menu_entry(Node icon, std::string label, std::function<void(Event&)> on_click)
{
    // Focusable without an address, so that the keyboard reaches the entry.
    return Element("a")
        .attribute("class", "dropdown-item")
        .attribute("tabindex", "0")
        .attribute("role", "menuitem")
        .on(EventType::Click, std::move(on_click))
        .child(icon_text(std::move(icon), std::move(label)))
        .build();
}

Node menu_entry(EntryIcon icon, std::string label, std::function<void(Event&)> on_click)
{
    return menu_entry(
        component(icon, tarn_ui::icon::SvgIconProps { .width = 14 }), std::move(label), std::move(on_click));
}

Node root_menu(std::vector<Node> items, Node trigger)
{
    return dropdown(std::move(items), std::move(trigger), "dropdown");
}

// in_use only adds the class node-action-visible; the entries and the trigger are the same in both
// cases.
Node node_menu(std::vector<Node> items, Node trigger, bool in_use)
{
    return dropdown(std::move(items), std::move(trigger),
        in_use ? "dropdown node-action node-action-visible" : "dropdown node-action");
}

// The handle is reached through update, and the outcome is checked inside the callback, where the
// result lives.
void copy_path_text(Signal<layout::ClipboardHandle> const& clipboard, std::string const& text)
{
    clipboard.update([&](layout::ClipboardHandle& handle) {
        auto copied = handle->set_text(text);
        if (copied.is_error())
            layout::show_failure(
                local_target, fmt::format("fail to copy path to clipboard: {}", copied.error().message()));
    });
}

// The failure text is put directly before the error, so it must bring its own separator, as in
// "fail to open the local dir: ".
void open_with_desktop(ExplorerServices const& services, std::filesystem::path const& path, std::string_view failure)
{
    auto opened = services.open_with_system(path);
    if (opened.is_error())
        TARN_ERROR(local_target, { "message", fmt::format("{}{}", failure, opened.error().to_string()) });
}

// Does not wait for the record, which is made on a worker. Only the record function is copied out
// of services, and path is taken by value, because both are used after the caller's references may
// be gone.
void record_file_status(
    Scope& scope, ExplorerServices const& services, std::filesystem::path path, service::activity::Panel panel)
{
    scope.spawn(
        [&scope, record = services.record_file_status, path = std::move(path), panel]() -> reactive::Task<void> {
            // Named: g++ 12 destroys a temporary awaitable of a co_await expression twice.
            auto call = scope.run_on_worker([record, path, panel] { return record(path, panel); });
            auto recorded = co_await call;
            if (recorded.is_error())
                TARN_ERROR(local_target,
                    { "message", fmt::format("fail to record an activity: {}", recorded.error().to_string()) });
        });
}

Node menu_divider()
{
    return Element("hr").attribute("class", "dropdown-divider").build();
}

} // namespace vela_engine::view::explorer::local
