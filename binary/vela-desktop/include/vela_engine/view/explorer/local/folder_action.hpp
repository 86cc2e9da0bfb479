#pragma once

#include <vela_notebook/workspace.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::explorer::local {

/// Whether an open notebook's file lies in the folder (at any depth), or a cell of the active or the auxiliary
/// notebook refers to something in it.
[[nodiscard]] bool is_folder_in_use(
    vela_notebook::workspace::Workspace const& workspace, std::filesystem::path const& folder);

/// The props of `LocalFolderAction`: the folder and the expansion and pending new-folder name of its node.
struct LocalFolderActionProps {
    std::filesystem::path path;
    platform::reactive::Signal<bool> folder_expanded;
    platform::reactive::Signal<std::optional<std::string>> new_folder_name;

    bool operator==(LocalFolderActionProps const&) const = default;
};

/// The menu of a folder below the root, marked while the folder is in use: work in it (not offered for hidden
/// folders), copy its path, make a sub-folder, open it in the file manager, delete it after a confirmation.
platform::reactive::Node LocalFolderAction(platform::reactive::Scope& scope, LocalFolderActionProps const& props);

} // namespace vela_engine::view::explorer::local
