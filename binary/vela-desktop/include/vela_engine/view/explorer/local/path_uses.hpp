#pragma once

#include <vela_notebook/notebook/path_uses.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <vector>

namespace vela_engine::view::explorer::local {

/// What the workspace uses that the local tree marks, gathered once per write of the workspace: the files of the
/// open notebooks and what the active and the auxiliary notebooks refer to. Below the cell revisions, the active
/// notebook's references come from them, kept write by write, so that a write to one cell walks none of the others.
struct WorkspacePathUses {
    std::vector<std::filesystem::path> notebook_files;
    vela_notebook::notebook::PathUses active;
    vela_notebook::notebook::PathUses auxiliary;

    explicit WorkspacePathUses(vela_notebook::workspace::Workspace const& workspace);
    /// As above, with what the active notebook's cells refer to given (`CellRevisions::read_references`) rather than
    /// gathered by a walk over its cells.
    WorkspacePathUses(vela_notebook::workspace::Workspace const& workspace,
        std::vector<vela_notebook::notebook::PathReference> active_references);

    /// How a file is in use: `OwnFile` when a tab has it open as a notebook, else the active notebook's status when
    /// it is not unused, else the auxiliary notebook's.
    [[nodiscard]] vela_notebook::notebook::PathStatus file_usage(std::filesystem::path const& file) const;
    /// Whether an open notebook's file lies in the folder (at any depth), or a cell of the active or the auxiliary
    /// notebook refers to something in it.
    [[nodiscard]] bool folder_in_use(std::filesystem::path const& folder) const;

    bool operator==(WorkspacePathUses const&) const = default;
};

using PathUsesMemo = platform::reactive::Memo<WorkspacePathUses>;

/// Provides the workspace's path uses to `scope`'s instance and everything below it (made at the first render): the
/// tree's entries read them instead of walking the notebooks each.
void provide_path_uses(
    platform::reactive::Scope& scope, platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace);

/// The path uses of the nearest tree that provides them; null where none does (an entry mounted alone then reads the
/// workspace itself).
[[nodiscard]] PathUsesMemo const* use_path_uses(platform::reactive::Scope& scope);

} // namespace vela_engine::view::explorer::local
