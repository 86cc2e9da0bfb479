/*
 * Saves or clears the active notebook for the layout's keyboard commands. Both functions call
 * drop_backups_taken before they touch the workspace, and both change the notebook inside one
 * workspace update.
 */
#include "vela_engine/view/layout/workspace_handlers.hpp"

#include "view/layout/background.hpp"

#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/notebook/default_services.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::layout {

using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

// Returns the path just when a modified notebook was saved. A read-only notebook, an unmodified
// one and a failed save all give nullopt, so the caller records no file for them.
std::optional<std::filesystem::path> save_active_notebook(
    Signal<Workspace> const& workspace, Signal<extension::file::FolderTreeId> const& folder_tree_id)
{
    bool saved = true;
    std::string failure;
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> written;
    // A save removes the notebook's backup.
    drop_backups_taken();
    workspace.update([&](Workspace& open) {
        auto& notebook = open.active_notebook();
        // Leaves saved true, so a read-only notebook raises no failure notice.
        if (notebook.has(NotebookFlag::ReadOnly))
            return;
        // Read before the save, so that it tells the state the save started from.
        bool const modified = notebook.has(NotebookFlag::Modified);
        auto result = notebook.save(vela_notebook::notebook::default_file_services());
        if (result.is_error()) {
            failure = "fail to save the active notebook: " + result.error().to_string();
            file = notebook.file_path;
            saved = false;
        } else if (modified) {
            written = notebook.file_path;
        }
    });
    // The notice is raised after the update has ended, from the text and path collected inside it.
    if (saved)
        folder_tree_id.set(extension::file::FolderTreeId {});
    else
        show_failure(layout_target, std::move(failure), std::move(file));
    return written;
}

void clear_active_notebook(Signal<Workspace> const& workspace)
{
    drop_backups_taken();
    workspace.update([](Workspace& open) {
        // The cleared work is discarded, so its backup copy goes too.
        open.active_notebook().remove_backup();
        open.active_notebook().reset();
    });
}

} // namespace vela_engine::view::layout
