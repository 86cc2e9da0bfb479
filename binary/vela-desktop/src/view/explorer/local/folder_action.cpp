/*
 * Builds the menu on a local folder's row and the icon that opens it, which differs when the open
 * workspace uses the folder. The clicks hand their results to other components through signals: a
 * new folder is started by writing the node's open state and the new name, and a deletion
 * refreshes the folder tree id. Deleting runs as a coroutine on the scope, since it has to wait
 * for the user's answer in a dialog.
 */
#include "vela_engine/view/explorer/local/folder_action.hpp"

#include <vela_engine/extension/message/message_dialog.hpp>
#include <vela_engine/view/explorer/local/dialogs.hpp>
#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/explorer/local/path_uses.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/explorer/services.hpp>
#include <vela_engine/view/explorer/working_dir.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/webview/desktop.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace vela_engine::view::explorer::local {

using tarn_ui::icon::SvgIcon;
using vela_notebook::notebook::PathStatus;
using vela_notebook::workspace::Workspace;
namespace lucide = tarn_ui::icon::lucide;

bool is_folder_in_use(Workspace const& workspace, std::filesystem::path const& folder)
{
    // Works out the uses of the whole workspace for a single folder; LocalFolderAction calls it
    // only when use_path_uses gives none.
    return WorkspacePathUses(workspace).folder_in_use(folder);
}

namespace {

    reactive::Task<void> remove_local_folder(platform::webview::Desktop& desktop,
        extension::message::MessageDialog dialog, std::filesystem::path folder,
        Signal<extension::file::FolderTreeId> tree_id)
    {
        auto confirmed = extension::message::show_message(desktop, std::move(dialog));
        // A refusal ends the task with the folder and the trees untouched.
        if (!co_await std::move(confirmed))
            co_return;
        std::error_code error;
        // The error_code overload reports a failure of the file system without throwing. A folder
        // that is already gone is no error, just nothing removed, so nothing is logged and the
        // trees are still refreshed.
        std::filesystem::remove_all(folder, error);
        if (error)
            TARN_ERROR(local_target, { "message", fmt::format("fail to remove the folder: {}", error.message()) });
        // Whatever was removed before a failure is gone: the trees show what is left.
        refresh_folder_trees(tree_id);
    }

} // namespace

Node LocalFolderAction(Scope& scope, LocalFolderActionProps const& props)
{
    auto const clipboard = scope.use_context<Signal<layout::ClipboardHandle>>();
    auto const tree_id = scope.use_context<Signal<extension::file::FolderTreeId>>();
    auto const workspace = scope.use_context<Signal<Workspace>>();
    auto const services = use_explorer_services(scope);

    // A write of the workspace renders the entry again only when it changes whether the folder is in use.
    bool const in_use
        = scope
              .use_memo(props.path,
                  [uses = use_path_uses(scope), workspace, folder = props.path] {
                      return uses ? uses->read().folder_in_use(folder) : is_folder_in_use(workspace.read(), folder);
                  })
              .read();
    bool const hidden = is_hidden_path(props.path);
    auto const labels = TARN_MUST(Texts::translate(
        { "local-dir.select", "local-dir.copy", "local-dir.create", "local-dir.open", "local-dir.delete" }));
    auto const& label = labels;

    std::vector<Node> items;
    // A hidden folder is not offered as the working directory; the divider goes with the entry, so
    // the menu does not start with a line.
    if (!hidden) {
        items.push_back(menu_entry(&SvgIcon<lucide::FolderCheck>, label["local-dir.select"],
            [&scope, folder = props.path, workspace, tree_id](
                auto&) { record_working_dir(scope, folder, workspace, tree_id, local_target); }));
        items.push_back(menu_divider());
    }
    items.push_back(menu_entry(&SvgIcon<lucide::Copy>, label["local-dir.copy"],
        [clipboard, text = normalize_path(props.path)](auto&) { copy_path_text(clipboard, text); }));
    items.push_back(menu_entry(&SvgIcon<lucide::FolderPlus>, label["local-dir.create"],
        [expanded = props.folder_expanded, new_folder_name = props.new_folder_name](auto&) {
            // peek takes the state at the click without subscribing to it. A folder that is
            // already open is not written again; only the empty name is set, which starts a new
            // folder that has no name yet.
            if (!expanded.peek())
                expanded.set(true);
            new_folder_name.set("");
        }));
    items.push_back(menu_entry(&SvgIcon<lucide::AppWindow>, label["local-dir.open"],
        [services, path = props.path](auto&) { open_with_desktop(services, path, "fail to open the local dir: "); }));
    items.push_back(menu_divider());
    items.push_back(
        menu_entry(&SvgIcon<lucide::Trash2>, label["local-dir.delete"], [&scope, path = props.path, tree_id](auto&) {
            auto& desktop = platform::webview::use_desktop(scope);
            // The task gets its own dialog and path, but only a reference to the desktop, which
            // therefore has to outlive the wait for an answer.
            scope.spawn([&desktop, dialog = delete_folder_dialog(path), path, tree_id]() {
                return remove_local_folder(desktop, dialog, path, tree_id);
            });
        }));

    // A folder has two states here, against the three icons of a file: it is in use or it is not,
    // and node_menu gets the same flag.
    auto trigger = in_use ? component(&SvgIcon<lucide::SquareDot>, tarn_ui::icon::SvgIconProps { .width = 16 })
                          : component(&SvgIcon<lucide::Square>, tarn_ui::icon::SvgIconProps { .width = 16 });
    return node_menu(std::move(items), std::move(trigger), in_use);
}

} // namespace vela_engine::view::explorer::local
