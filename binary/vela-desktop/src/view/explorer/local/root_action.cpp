/*
 * Builds the dropdown of the tree's root folder, with the folder's name as its trigger. The
 * entries only set things going elsewhere: refreshing sets a new tree id, creating opens the name
 * input through a shared signal, opening goes to the desktop, and the last one hands the parent
 * folder to record_working_dir.
 */
#include "vela_engine/view/explorer/local/root_action.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/explorer/services.hpp>
#include <vela_engine/view/explorer/working_dir.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <vector>

namespace vela_engine::view::explorer::local {

using tarn_ui::icon::SvgIcon;
namespace lucide = tarn_ui::icon::lucide;

Node LocalRootAction(Scope& scope, LocalRootActionProps const& props)
{
    auto const tree_id = scope.use_context<Signal<extension::file::FolderTreeId>>();
    auto const workspace = scope.use_context<Signal<vela_notebook::workspace::Workspace>>();
    auto const services = use_explorer_services(scope);
    // Empty when there is no parent to offer; the divider and the last entry are then left out
    // together.
    auto const parent = named_parent(props.path);
    // Each label looked up below needs its key in this list.
    auto const labels = TARN_MUST(
        Texts::translate({ "local-root.refresh", "local-root.create", "local-root.open", "local-root.parent" }));
    auto const& label = labels;

    Element name("span");
    name.attribute("class", "is-uppercase").attribute("title", normalize_path(props.path));
    // A path without a final name leaves the trigger with just its icon; the normalized path is
    // still in the title.
    if (auto const display = final_name(props.path))
        name.child(Node::text(*display));
    auto trigger = component(&tarn_ui::icon::IconText,
        tarn_ui::icon::IconTextProps::build(Node::fragment({
            component(&SvgIcon<lucide::FolderOpenDot>, tarn_ui::icon::SvgIconProps { .width = 16 }),
            name.build(),
        })));

    // Copied for the click handler, which runs after this render. The handler sets an empty
    // string, not nullopt: LocalFolderTree shows the input as soon as there is a value and the
    // node is expanded.
    auto const new_folder_name = props.new_folder_name;
    std::vector<Node> items {
        menu_entry(&SvgIcon<lucide::FolderSync>, label["local-root.refresh"],
            [tree_id](auto&) { refresh_folder_trees(tree_id); }),
        menu_entry(&SvgIcon<lucide::FolderPlus>, label["local-root.create"],
            [new_folder_name](auto&) { new_folder_name.set(""); }),
        menu_entry(&SvgIcon<lucide::FolderOpen>, label["local-root.open"],
            [services, path = props.path](
                auto&) { open_with_desktop(services, path, "fail to open the local dir: "); }),
    };
    if (parent) {
        items.push_back(menu_divider());
        items.push_back(menu_entry(&SvgIcon<lucide::FolderOutput>, label["local-root.parent"],
            [&scope, folder = *parent, workspace, tree_id](
                auto&) { record_working_dir(scope, folder, workspace, tree_id, local_target); }));
    }
    return root_menu(std::move(items), std::move(trigger));
}

} // namespace vela_engine::view::explorer::local
