/*
 * Draws a folder on disk as a tree of nodes, each a component with its own expanded flag,
 * new-folder name and listing. ViewLocalFiles places the root node and makes one open handler,
 * which is passed down to the file rows. On each render a node first checks its listing through
 * load_local_folder, then builds its header, an optional name input, its sub-folders and its files
 * from what the listing holds. A worker fills the listing later and has the node drawn again. The
 * FolderTreeId signal in the context is the shared refresh switch: a new id makes expanded nodes
 * list again.
 */
#include "vela_engine/view/explorer/local/folder_tree.hpp"

#include <vela_engine/service/path_text.hpp>
#include <vela_engine/view/explorer/icon.hpp>
#include <vela_engine/view/explorer/local/file_action.hpp>
#include <vela_engine/view/explorer/local/folder_action.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/explorer/local/new_folder.hpp>
#include <vela_engine/view/explorer/local/path_uses.hpp>
#include <vela_engine/view/explorer/local/root_action.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/explorer/services.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/uuid.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vela_engine::view::explorer::local {

using vela_notebook::storage::FolderEntry;
using vela_notebook::storage::StorageEntry;
using vela_notebook::workspace::Workspace;
namespace bootstrap = tarn_ui::icon::bootstrap;

namespace {

    // What a node's last listing was made for: listed again when the node expands, collapses or, while expanded,
    // when the trees are refreshed. A new folder path alone does not list again.
    struct ListingKey {
        bool expanded = false;
        tarn_core::uuid::Uuid tree_id;

        bool operator==(ListingKey const&) const = default;
    };

    // Kept in a hook of the node, so it outlives a single render.
    struct FolderListing {
        std::optional<ListingKey> listed_for;
        // Counts the listings asked: a worker's answer to an earlier one is dropped.
        std::uint64_t round = 0;
        std::vector<FolderEntry> folders;
        std::vector<StorageEntry> files;
    };

    // A folder is read on a worker, and the node shows its entries when they come; until then, and when the folder
    // cannot be read, it shows what it showed before. A collapsed node lists nothing, at once.
    void load_local_folder(Scope& scope, FolderListing& listing, std::filesystem::path const& folder, ListingKey key)
    {
        if (listing.listed_for == key)
            return;
        // Set before the worker starts, so renders that come while it reads find the same key and
        // start no second read. It also stays set when the read fails: the folder is tried again
        // only once the key changes, by a refresh or by collapsing and expanding.
        listing.listed_for = key;
        // Raised for a collapse too, so a read still under way cannot fill a node that was
        // emptied. Example: expanding makes round 1, collapsing makes round 2, and the late answer
        // of round 1 is dropped because 2 != 1.
        auto const round = ++listing.round;
        if (!key.expanded || key.tree_id.is_nil()) {
            listing.folders.clear();
            listing.files.clear();
            return;
        }
        scope.spawn([&scope, &listing, folder, round]() -> reactive::Task<void> {
            // Named: g++ 12 destroys a temporary awaitable of a co_await expression twice.
            auto call = scope.run_on_worker([folder] { return vela_notebook::storage::list_folder_entries(folder); });
            auto listed = co_await call;
            if (listing.round != round || listed.is_error())
                co_return;
            auto entries = listed.release_value();
            listing.files = std::move(entries.files);
            listing.folders = std::move(entries.folders);
            // The listing is plain data and no signal, so the node must be told to draw what has
            // come.
            scope.mark_dirty();
        });
    }

    // The file is read on a worker; only a file that opened counts as used.
    void open_local_file(
        Scope& owner, Signal<Workspace> const& workspace, ExplorerServices const& services, StorageEntry const& entry)
    {
        owner.spawn([&owner, opening = layout::opening_of(owner, workspace, local_target), services,
                        path = entry.path]() -> reactive::Task<void> {
            if (co_await layout::open_in_workspace(opening, path))
                record_file_status(owner, services, path, service::activity::Panel::Main);
        });
    }

    Node chevron(bool expanded)
    {
        auto const icon = tarn_ui::icon::SvgIconProps { .width = 14 };
        if (expanded)
            return component(&tarn_ui::icon::SvgIcon<bootstrap::ChevronDown>, icon);
        return component(&tarn_ui::icon::SvgIcon<bootstrap::ChevronRight>, icon);
    }

    // Builds the line above a folder's entries. The root has no chevron and no toggle: a click on
    // it refreshes the trees, so it stays expanded as it started. Other folders flip their
    // expanded signal, and the node's next render lists or empties it.
    Node folder_header(LocalFolderTreeProps const& props, std::string const& name, Signal<bool> const& expanded,
        Signal<std::optional<std::string>> const& new_folder_name, Signal<extension::file::FolderTreeId> const& tree_id)
    {
        if (props.root) {
            return Element("div")
                .attribute("class", "folder-node")
                .on(EventType::Click, [tree_id](auto&) { refresh_folder_trees(tree_id); })
                .child(component(&LocalRootAction,
                    LocalRootActionProps { .path = props.folder, .new_folder_name = new_folder_name }))
                .build();
        }
        bool const is_expanded = expanded.peek();
        return Element("div")
            .attribute("class", "folder-node")
            .on(EventType::Click, [expanded](auto&) { expanded.set(!expanded.peek()); })
            .child(component(&LocalFolderAction,
                LocalFolderActionProps {
                    .path = props.folder, .folder_expanded = expanded, .new_folder_name = new_folder_name }))
            .child(chevron(is_expanded))
            .child(Element("span").attribute("title", normalize_path(props.folder)).child(Node::text(name)).build())
            .build();
    }

    // A resource file can be clicked and passes a copy of its entry to the handler. Other files
    // are greyed and get no click handler, though LocalFileAction is still placed on their row.
    Node file_row(StorageEntry const& entry, EntryHandler const& on_entry)
    {
        Element row("div");
        if (vela_notebook::notebook::Notebook::is_resource_file(entry.path)) {
            row.attribute("class", "file-node").on(EventType::Click, [on_entry, entry](auto&) {
                call_entry_handler(on_entry, entry);
            });
        } else {
            row.attribute("class", "file-node has-text-grey").style("cursor", "default");
        }
        // Rows stand in under their folder's header, as sub-folders do.
        row.style("padding-left", "1rem");
        Element name("span");
        if (entry.modified)
            name.attribute("title", modification_time_text(*entry.modified));
        name.child(Node::text(entry.name));
        return row.child(component(&LocalFileAction, LocalFileActionProps { .path = entry.path }))
            .child(component(&icon::FileIcon, icon::FileIconProps { .extension = entry.extension, .width = 14 }))
            .child(name.build())
            .key(entry.path.native())
            .build();
    }

} // namespace

void call_entry_handler(EntryHandler const& handler, StorageEntry entry)
{
    handler(std::move(entry));
}

// The id has no meaning beyond being different from the last one. It is never nil, which matters
// because load_local_folder empties a node whose id is nil.
void refresh_folder_trees(Signal<extension::file::FolderTreeId> const& tree_id)
{
    tree_id.set(extension::file::FolderTreeId { tarn_core::uuid::Uuid::now_v7() });
}

// Appends the fraction of a second in the shortest of three widths that loses nothing: 5000000 ns
// gives ".005", 45000 ns gives ".000045", 1500 ns gives ".000001500", and 0 adds nothing. The
// coarser unit must be tested first, since a multiple of 1000000 is a multiple of 1000 as well.
std::string modification_time_text(tarn_core::datetime::DateTime const& modified)
{
    auto text = modified.fmt();
    auto nanoseconds = modified.nanoseconds();
    if (nanoseconds == 0)
        return text;
    if (nanoseconds % 1000000 == 0)
        return text + fmt::format(".{:03}", nanoseconds / 1000000);
    if (nanoseconds % 1000 == 0)
        return text + fmt::format(".{:06}", nanoseconds / 1000);
    return text + fmt::format(".{:09}", nanoseconds);
}

bool ViewLocalFilesProps::operator==(ViewLocalFilesProps const& other) const
{
    return service::same_path(working_dir, other.working_dir);
}

Node ViewLocalFiles(Scope& scope, ViewLocalFilesProps const& props)
{
    auto const workspace = scope.use_context<Signal<Workspace>>();
    auto const services = use_explorer_services(scope);
    Scope* owner = &scope;
    // Made once and kept by the hook, so later renders pass the same handler down. It opens files
    // on this view's scope and not on a tree node's, as a node goes away when the folder above it
    // is collapsed.
    auto const& on_entry = scope.use_hook<EntryHandler>([&] {
        return EntryHandler(
            [owner, workspace, services](StorageEntry entry) { open_local_file(*owner, workspace, services, entry); });
    });
    // The path is the root node's key, so a new working directory gets a fresh node with an empty
    // listing. This matters because ListingKey does not hold the path.
    return Element("div")
        .attribute("class", "local-files")
        .child(component(&LocalFolderTree,
            LocalFolderTreeProps {
                .folder = props.working_dir, .on_entry = on_entry, .starts_expanded = true, .root = true },
            props.working_dir.native()))
        .build();
}

Node LocalFolderTree(Scope& scope, LocalFolderTreeProps const& props)
{
    auto const tree_id = scope.use_context<Signal<extension::file::FolderTreeId>>();
    // The whole tree's entries share one gathering of what the workspace uses.
    if (props.root)
        provide_path_uses(scope, scope.use_context<Signal<vela_notebook::workspace::Workspace>>());
    auto const name = final_name(props.folder);
    if (!name)
        return Node();

    auto const expanded = scope.use_signal(props.starts_expanded);
    auto const new_folder_name = scope.use_signal(std::optional<std::string>());
    auto& listing = scope.use_hook<FolderListing>([] { return FolderListing {}; });

    bool const is_expanded = expanded.read();
    // Collapsed nodes have the same key whatever the tree id is, so a refresh does not list them.
    // Expanding after the id went from A to B gives {true, B}, and the folder is read then.
    auto const shown_id = is_expanded ? tree_id.read().id : tarn_core::uuid::Uuid();
    // Must run before the children are built: on a collapse it empties the listing at once, so
    // this same render already drops the entries.
    load_local_folder(scope, listing, props.folder, ListingKey { is_expanded, shown_id });

    Element tree("div");
    tree.attribute("class", props.root ? "file-tree file-tree-root" : "file-tree ")
        .key(tree_id.peek().id.to_string() + "-" + *name)
        .child(folder_header(props, *name, expanded, new_folder_name, tree_id));
    // A sub-folder stands in under its parent's header, so the depth shows without a stylesheet of the tree's own.
    if (!props.root)
        tree.style("padding-left", "1rem");

    // An empty string counts as a value, so the input opens before a letter is typed. Without an
    // input an empty node holds its place, so the folders and files stay the third and fourth
    // child.
    if (is_expanded && new_folder_name.read().has_value())
        tree.child(component(
            &NewLocalFolder, NewLocalFolderProps { .parent = props.folder, .new_folder_name = new_folder_name }));
    else
        tree.child(Node());

    // Sub-folders start collapsed, which ends the recursion: a deeper level is read only when its
    // parent is opened.
    std::vector<Node> folders;
    folders.reserve(listing.folders.size());
    for (auto const& folder : listing.folders) {
        folders.push_back(component(&LocalFolderTree,
            LocalFolderTreeProps {
                .folder = folder.path, .on_entry = props.on_entry, .starts_expanded = false, .root = false },
            folder.path.native()));
    }
    tree.child(Node::fragment(std::move(folders)));

    std::vector<Node> files;
    files.reserve(listing.files.size());
    for (auto const& file : listing.files)
        files.push_back(file_row(file, props.on_entry));
    tree.child(Node::fragment(std::move(files)));
    return tree.build();
}

} // namespace vela_engine::view::explorer::local
