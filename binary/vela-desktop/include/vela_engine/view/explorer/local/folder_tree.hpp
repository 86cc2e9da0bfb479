#pragma once

#include <vela_notebook/storage/entry.hpp>

#include <tarn_core/datetime/date_time.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <filesystem>
#include <string>

namespace vela_engine::extension::file {
struct FolderTreeId;
}

namespace vela_engine::view::explorer::local {

/// The target of the local explorer's log events.
inline constexpr char const* local_target = "vela_engine::view::explorer::local";

/// What a tree does with a clicked file; the same handler at every level of one tree.
using EntryHandler = platform::reactive::Handler<vela_notebook::storage::StorageEntry>;

/// Hands `entry` to `handler`; the handler runs as part of the component that made it.
void call_entry_handler(EntryHandler const& handler, vela_notebook::storage::StorageEntry entry);

/// Makes every local folder tree list its expanded folders again, by storing a fresh identifier.
void refresh_folder_trees(platform::reactive::Signal<extension::file::FolderTreeId> const& tree_id);

/// The title of a file row: the local date and time, with a fraction of 3, 6 or 9 digits (the fewest that are exact)
/// when the sub-second part is not zero: "2024-05-01 09:03:07.250".
[[nodiscard]] std::string modification_time_text(tarn_core::datetime::DateTime const& modified);

/// The props of `ViewLocalFiles`: the working folder at the root of the tree.
struct ViewLocalFilesProps {
    std::filesystem::path working_dir;

    bool operator==(ViewLocalFilesProps const& other) const;
    /// Keeps the stored props for an equal fresh set (the component then does not render again).
    static bool memoize(ViewLocalFilesProps& stored, ViewLocalFilesProps const& fresh)
    {
        if (stored == fresh)
            return true;
        stored = fresh;
        return false;
    }
};

/// The local view of the explorer: the tree of the working folder; a clicked resource file opens in the workspace.
platform::reactive::Node ViewLocalFiles(platform::reactive::Scope& scope, ViewLocalFilesProps const& props);

/// The props of one node of the tree.
struct LocalFolderTreeProps {
    std::filesystem::path folder;
    EntryHandler on_entry;
    bool starts_expanded = false;
    bool root = false;
};

/// One folder of the tree: its header and menu, its new-folder row, its sub-folders (collapsed at first) and its file
/// rows, listed while it is expanded and again at every refresh. A folder is listed on a worker, and shows what it
/// showed until the listing comes. A folder without a final name that is text renders nothing; a folder that cannot
/// be listed keeps what it showed.
platform::reactive::Node LocalFolderTree(platform::reactive::Scope& scope, LocalFolderTreeProps const& props);

} // namespace vela_engine::view::explorer::local
