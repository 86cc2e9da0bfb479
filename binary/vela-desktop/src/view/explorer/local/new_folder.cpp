/*
 * Creates a folder from a name typed into the tree. NewLocalFolder is the input row, and the
 * shared new_folder_name signal is its state: empty text when it opens, then what is typed, then
 * nullopt, which closes it. A finished name goes to create_local_folder, and a success refreshes
 * the folder trees so that the new folder is listed.
 */
#include "vela_engine/view/explorer/local/new_folder.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace vela_engine::view::explorer::local {

namespace bootstrap = tarn_ui::icon::bootstrap;
namespace lucide = tarn_ui::icon::lucide;

// Makes one directory and not a chain: for the name "a/b" the folder a must exist already. A
// directory that is there already is an error here, although create_directory reports it without
// an error code.
tarn_core::Result<std::filesystem::path> create_local_folder(std::filesystem::path const& parent, std::string_view name)
{
    std::filesystem::path const relative(name);
    // Compares whole components, so "a/../b" is refused and "a..b" is allowed. A rooted name is
    // refused as well, because joining it with operator/ would discard the parent.
    bool const climbs = std::ranges::any_of(relative, [](auto const& component) { return component == ".."; });
    if (relative.has_root_path() || climbs)
        return tarn_core::error::Error(fmt::format("the folder name must stay inside its parent folder: {}", name));
    auto const folder = parent / relative;
    std::error_code error;
    if (std::filesystem::create_directory(folder, error))
        return folder;
    if (error)
        return tarn_core::error::Error(error.message());
    return tarn_core::error::Error(fmt::format("an entry of that name exists already: {}", name));
}

Node NewLocalFolder(Scope& scope, NewLocalFolderProps const& props)
{
    auto const tree_id = scope.use_context<Signal<extension::file::FolderTreeId>>();
    auto const pending = props.new_folder_name.read();
    auto const new_folder_name = props.new_folder_name;

    Element status("span");
    status.style("cursor", "pointer");
    auto const status_icon = tarn_ui::icon::SvgIconProps { .width = 16 };
    // With nothing typed the icon is a cross that closes the input. Once there is text it becomes
    // a check without a click handler; the folder is created from on_change below.
    if (pending && !pending->empty()) {
        status.child(component(&tarn_ui::icon::SvgIcon<lucide::SquareCheck>, status_icon));
    } else {
        status.on(EventType::Click, [new_folder_name](auto&) { new_folder_name.set(std::nullopt); })
            .child(component(&tarn_ui::icon::SvgIcon<lucide::SquareX>, status_icon));
    }

    auto input = tarn_ui::form::InputProps { .value = pending,
        .auto_focus = true,
        .on_change = tarn_ui::TextHandler([new_folder_name, tree_id, parent = props.parent](std::string text) {
            // An empty name creates nothing. The input closes in each case, also after a failed
            // creation, which is only logged.
            if (!text.empty()) {
                auto created = create_local_folder(parent, text);
                if (created.is_error())
                    TARN_ERROR(local_target,
                        { "message", fmt::format("fail to create the directory: {}", created.error().message()) });
                else
                    refresh_folder_trees(tree_id);
            }
            new_folder_name.set(std::nullopt);
        }),
        .on_input
        = tarn_ui::TextHandler([new_folder_name](std::string text) { new_folder_name.set(std::move(text)); }) };
    input.push_attribute("name", std::nullopt, "dir_name");

    return Element("div")
        .attribute("class", "file-tree")
        .style("padding-left", "1rem")
        .child(Element("div")
                   .attribute("class", "folder-node new-folder-node")
                   .child(status.build())
                   .child(component(
                       &tarn_ui::icon::SvgIcon<bootstrap::ChevronRight>, tarn_ui::icon::SvgIconProps { .width = 14 }))
                   .child(component(&tarn_ui::form::Input, input))
                   .build())
        .build();
}

} // namespace vela_engine::view::explorer::local
