/*
 * Answers whether a file or folder is used by the open workspace. A WorkspacePathUses gathers the
 * notebooks' own files and the paths used by the active notebook and by workspace.auxiliary once,
 * then serves many questions. provide_path_uses puts it into the context as a memo, and components
 * below fetch it with use_path_uses.
 */
#include "vela_engine/view/explorer/local/path_uses.hpp"

#include <vela_engine/service/path_text.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/layout/cell_revisions.hpp>

#include <algorithm>

namespace vela_engine::view::explorer::local {

using vela_notebook::notebook::PathStatus;
using vela_notebook::notebook::PathUses;
using vela_notebook::workspace::Workspace;

WorkspacePathUses::WorkspacePathUses(Workspace const& workspace)
    : active(workspace.active_notebook())
    , auxiliary(workspace.auxiliary)
{
    for (auto const& notebook : workspace.notebooks()) {
        if (notebook.file_path)
            notebook_files.push_back(*notebook.file_path);
    }
}

// Differs from the constructor above in that the active notebook's references come already
// gathered.
WorkspacePathUses::WorkspacePathUses(
    Workspace const& workspace, std::vector<vela_notebook::notebook::PathReference> active_references)
    : active(workspace.active_notebook(), std::move(active_references))
    , auxiliary(workspace.auxiliary)
{
    for (auto const& notebook : workspace.notebooks()) {
        if (notebook.file_path)
            notebook_files.push_back(*notebook.file_path);
    }
}

// The first match wins: a notebook's own file reports OwnFile even if a cell uses it too.
// Notebooks that are not active count only by their own file.
PathStatus WorkspacePathUses::file_usage(std::filesystem::path const& file) const
{
    if (std::ranges::any_of(notebook_files, [&](auto const& open) { return service::same_path(open, file); }))
        return PathStatus::OwnFile;
    if (auto const status = active.status(file); status != PathStatus::Unused)
        return status;
    return auxiliary.status(file);
}

bool WorkspacePathUses::folder_in_use(std::filesystem::path const& folder) const
{
    return std::ranges::any_of(notebook_files, [&](auto const& open) { return path_starts_with(open, folder); })
        || active.status(folder) != PathStatus::Unused || auxiliary.status(folder) != PathStatus::Unused;
}

void provide_path_uses(platform::reactive::Scope& scope, platform::reactive::Signal<Workspace> const& workspace)
{
    auto const* revisions = view::layout::use_cell_revisions(scope);
    // Both sources are read inside the memo, so a change to either gathers anew; without revisions
    // only the workspace is followed.
    scope.use_context_provider([workspace, revisions] {
        return PathUsesMemo([workspace, revisions] {
            return revisions ? WorkspacePathUses(workspace.read(), revisions->read_references())
                             : WorkspacePathUses(workspace.read());
        });
    });
}

// Null when no component above has provided the memo, so callers must check.
PathUsesMemo const* use_path_uses(platform::reactive::Scope& scope)
{
    return scope.try_use_context<PathUsesMemo>();
}

} // namespace vela_engine::view::explorer::local
