#include <vela_engine/view/layout/workspace_handlers.hpp>

#include <vela_notebook/notebook/default_services.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <string>

namespace vela_engine::view::layout {

using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

void save_active_notebook(platform::reactive::Signal<Workspace> const& workspace,
    platform::reactive::Signal<extension::file::FolderTreeId> const& folder_tree_id)
{
    bool saved = true;
    workspace.update([&](Workspace& open) {
        auto& notebook = open.active_notebook();
        if (notebook.has(NotebookFlag::ReadOnly))
            return;
        auto result = notebook.save(vela_notebook::notebook::default_file_services());
        if (result.is_error()) {
            TARN_ERROR(layout_target, { "message", "fail to save the active notebook: " + result.error().to_string() });
            saved = false;
        }
    });
    if (saved)
        folder_tree_id.set(extension::file::FolderTreeId {});
}

void clear_active_notebook(platform::reactive::Signal<Workspace> const& workspace)
{
    workspace.update([](Workspace& open) { open.active_notebook().reset(); });
}

} // namespace vela_engine::view::layout
