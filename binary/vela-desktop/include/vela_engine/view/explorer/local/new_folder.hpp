#pragma once

#include <tarn_core/result.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::explorer::local {

/// Creates the one folder `name` inside `parent` (not its missing intermediate folders). Fails for a name that is
/// absolute or has a ".." component ("the folder name must stay inside its parent folder: <name>"), for an entry that
/// exists already, and with the system's message otherwise.
tarn_core::Result<std::filesystem::path> create_local_folder(
    std::filesystem::path const& parent, std::string_view name);

/// The props of `NewLocalFolder`: the folder in which the new folder is made, and the pending name that the folder's
/// node and its menu share (none: the row is closed).
struct NewLocalFolderProps {
    std::filesystem::path parent;
    platform::reactive::Signal<std::optional<std::string>> new_folder_name;

    bool operator==(NewLocalFolderProps const&) const = default;
};

/// The inline row that names a new sub-folder: committing a name creates the folder and refreshes the trees (a
/// failure is logged), and the row closes either way.
platform::reactive::Node NewLocalFolder(platform::reactive::Scope& scope, NewLocalFolderProps const& props);

} // namespace vela_engine::view::explorer::local
