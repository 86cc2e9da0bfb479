#pragma once

#include <vela_notebook/storage/entry.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::explorer::hosting {

/// The props of `ViewHostingFiles`: the root folder of this installation in the hosted storage. It is only shown and
/// used as the root node's path; the root node lists the storage root "/".
struct ViewHostingFilesProps {
    std::filesystem::path root_path;

    bool operator==(ViewHostingFilesProps const&) const = default;
};

/// The hosting view of the file explorer: one folder tree whose root node is open from the start. Clicking a file
/// row opens the file's address as a document in the workspace and records it as an activity.
platform::reactive::Node ViewHostingFiles(platform::reactive::Scope& scope, ViewHostingFilesProps const& props);

/// The props of `HostingFolderTree`.
struct HostingFolderTreeProps {
    std::filesystem::path path;
    /// The folder's address from the listing; none for the root node.
    std::optional<std::string> url;
    /// Called with a copy of a clicked file row's entry; the same handler reaches every node.
    platform::reactive::Handler<vela_notebook::storage::StorageEntry> on_open_file;
    bool is_root = false;
    bool initially_expanded = false;
};

/// One folder node: its row with the folder's menu and, while it is open, the new-folder entry, one child node per
/// sub-folder and one row per file. It lists its folder only while it is open, and again whenever the folder tree id
/// changes; a failed listing keeps the entries shown and shows the failure under the row.
platform::reactive::Node HostingFolderTree(platform::reactive::Scope& scope, HostingFolderTreeProps const& props);

} // namespace vela_engine::view::explorer::hosting
