#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::explorer::hosting {

/// The props of `HostingRootAction` and `NewHostingFolder`: a folder (the root folder, or the folder in which the
/// new folder is made) and its node's pending new-folder name (absent while no entry is open).
struct NewFolderProps {
    std::filesystem::path path;
    platform::reactive::Signal<std::optional<std::string>> new_folder;

    bool operator==(NewFolderProps const&) const = default;
};

/// The root node's menu: its trigger shows the root folder's name; refresh lists every open node again, create opens
/// a new-folder entry under the root.
platform::reactive::Node HostingRootAction(platform::reactive::Scope& scope, NewFolderProps const& props);

/// The entry that names a new folder: committing a non-empty name sends one "create_dir" request for the name joined
/// to the folder; the entry closes when the request ends, and a success lists every open node again.
platform::reactive::Node NewHostingFolder(platform::reactive::Scope& scope, NewFolderProps const& props);

/// The path of a new folder typed into the entry: `name` appended to `parent` directly when the parent is empty or
/// ends with "/" or "\", else after a "\"; a name that begins with "/" or "\", or with a drive ("C:"), stands alone.
/// Nothing is trimmed or checked: the storage cell turns "\" into "/".
[[nodiscard]] std::string join_folder_name(std::string_view parent, std::string_view name);

} // namespace vela_engine::view::explorer::hosting
