#pragma once

#include <vela_engine/extension/file/folder_tree_id.hpp>

#include <vela_notebook/workspace.hpp>

#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace vela_engine::view::layout {

/// The log target of the layout and its background work.
constexpr std::string_view layout_target = "vela_engine::view::layout";

/// The "Ctrl+S" handler: saves the active notebook (to its file, or to a new untitled file of its working folder)
/// unless it is read-only, then gives the folder tree a fresh id so that the explorers show the file. A failed save
/// is shown and logged ("fail to save the active notebook: ...", naming the file) and leaves the folder tree id
/// alone. Returns the file written; none when nothing was (unmodified, read-only or failed).
std::optional<std::filesystem::path> save_active_notebook(
    platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    platform::reactive::Signal<extension::file::FolderTreeId> const& folder_tree_id);

/// The "Ctrl+L" handler: empties the active notebook at once (no file path, cells or outputs; neither modified nor
/// read-only), keeping its working folder and a run's evaluating flag; its backup copy is removed.
void clear_active_notebook(platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace);

} // namespace vela_engine::view::layout
