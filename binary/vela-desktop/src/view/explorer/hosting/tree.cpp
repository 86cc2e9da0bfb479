/*
 * Draws the hosting file tree as nested components, one for each folder, each with its own open
 * state and its own listing. A node's listing task runs a storage request on a worker and comes
 * back as a ListingAnswer; the render turns that into child folder nodes, file rows or a failure
 * line. The folder tree id is shared by the nodes through a layout signal, so changing it makes
 * the open ones list again. A click on a file travels up through the on_open_file handler that
 * ViewHostingFiles hands down, which opens the document in the workspace and then records the
 * activity.
 */
#include "vela_engine/view/explorer/hosting/tree.hpp"

#include "view/explorer/hosting/actions.hpp"

#include <vela_engine/service/activity.hpp>
#include <vela_engine/view/explorer/hosting/file_action.hpp>
#include <vela_engine/view/explorer/hosting/folder_action.hpp>
#include <vela_engine/view/explorer/hosting/listing.hpp>
#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/explorer/hosting/root_action.hpp>
#include <vela_engine/view/explorer/icon.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/shapes.hpp>

#include <platform/reactive/worker_pool.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vela_engine::view::explorer::hosting {

using extension::file::FolderTreeId;
using vela_notebook::storage::StorageEntry;

namespace {

    // The last answer of a node's listing: the listing, or the failure's text; neither when nothing was listed (the
    // node is closed or the folder tree id is nil).
    struct ListingAnswer {
        // list_hosting_files sets at most one of the two, and the render looks at the listing
        // first. A listing with no entries still replaces older ones, while a failure leaves them.
        std::optional<HostingListing> listing;
        std::optional<std::string> failure;

        bool operator==(ListingAnswer const&) const = default;
    };

    // Lists the node's folder. The open state, and then the folder tree id, are read before the first suspension, so
    // the node's resource lists again when either changes; a closed node reads only its open state.
    reactive::Task<ListingAnswer> list_hosting_files(Signal<bool> expanded, Signal<FolderTreeId> folder_tree_id,
        vela_notebook::value::Dict request, detail::RequestRunner runner)
    {
        if (!expanded.read())
            co_return ListingAnswer {};
        if (folder_tree_id.read().id.is_nil())
            co_return ListingAnswer {};
        // The request may block, so it runs on the pool and the coroutine resumes with the
        // outcome. The lambda is mutable because it gives its request away, so it is good for one
        // run only.
        auto call = reactive::run_on_worker(*runner.loop, *runner.pool,
            [run = runner.run, request = std::move(request)]() mutable { return run(std::move(request)); });
        auto outcome = co_await call;
        if (outcome.is_error()) {
            detail::log_failure("fail to list hosting files", outcome.error().message());
            co_return ListingAnswer { std::nullopt, std::string(outcome.error().message()) };
        }
        co_return ListingAnswer { parse_hosting_listing(outcome.value()), std::nullopt };
    }

    reactive::Task<void> record_hosting_file_status(Scope& scope, std::string url)
    {
        // The worker gets a plain pointer, so the services must outlive the job. They are looked
        // up here, before the job starts, and the worker does not touch the scope.
        auto const* services = &layout::use_services(scope);
        auto call = scope.run_on_worker([services, url = std::move(url)] {
            auto recorded = service::activity::record_file_status_activity(
                std::filesystem::path(url), url, service::activity::Panel::Main, *services);
            // Success gives nullopt and failure the message as an owned string, because the result
            // itself ends with the lambda.
            return recorded.is_error() ? std::optional<std::string>(recorded.error().message()) : std::nullopt;
        });
        auto failure = co_await call;
        if (failure)
            detail::log_failure("fail to record an activity", *failure);
    }

    Node folder_nodes(std::vector<vela_notebook::storage::FolderEntry> const& folders,
        reactive::Handler<StorageEntry> const& on_open_file)
    {
        std::vector<Node> nodes;
        nodes.reserve(folders.size());
        // Keyed by path: a node keeps its open state and listing with its folder when folders come and go above it.
        for (auto const& folder : folders) {
            // A child starts closed, so listing a folder does not by itself list its subfolders.
            // The handler is passed on unchanged, so a click on a file at any depth reaches the
            // one made in ViewHostingFiles.
            nodes.push_back(component(&HostingFolderTree,
                HostingFolderTreeProps { .path = folder.path,
                    .url = folder.url,
                    .on_open_file = on_open_file,
                    .is_root = false,
                    .initially_expanded = false },
                folder.path.string()));
        }
        return Node::fragment(std::move(nodes));
    }

    Node file_rows(std::vector<StorageEntry> const& files, reactive::Handler<StorageEntry> const& on_open_file)
    {
        std::vector<Node> rows;
        rows.reserve(files.size());
        for (auto const& file : files) {
            reactive::AttributeValue title;
            if (file.modified)
                title = file.modified->fmt();
            rows.push_back(
                Element("div")
                    .attribute("class", "file-node")
                    .on(EventType::Click, [on_open_file, file](Event&) { on_open_file(file); })
                    .child(component(&HostingFileAction, HostingFileActionProps { .path = file.path, .url = file.url }))
                    .child(component(&icon::FileIcon, icon::FileIconProps { .extension = file.extension, .width = 14 }))
                    .child(Element("span").attribute("title", std::move(title)).child(Node::text(file.name)).build())
                    .build());
        }
        return Node::fragment(std::move(rows));
    }

} // namespace

Node ViewHostingFiles(Scope& scope, ViewHostingFilesProps const& props)
{
    auto const workspace = layout::use_signal<vela_notebook::workspace::Workspace>(scope);
    // The one handler for the whole tree. It holds the scope by reference, so it must not be
    // called after the scope ends.
    reactive::Handler<StorageEntry> const open_hosting_file([&scope, workspace](StorageEntry entry) {
        // An entry without a URL has nothing to open, so the click does nothing.
        if (!entry.url)
            return;
        auto const url = *entry.url;
        workspace.update([&](vela_notebook::workspace::Workspace& opened) {
            if (auto imported = opened.open_document(url); imported.is_error())
                detail::log_failure("fail to import a URL", imported.error().message());
        });
        scope.spawn([&scope, url] { return record_hosting_file_status(scope, url); });
    });
    return Element("div")
        .attribute("class", "hosting-files")
        .child(component(&HostingFolderTree,
            HostingFolderTreeProps { .path = props.root_path,
                .url = std::nullopt,
                .on_open_file = open_hosting_file,
                .is_root = true,
                .initially_expanded = true }))
        .build();
}

Node HostingFolderTree(Scope& scope, HostingFolderTreeProps const& props)
{
    auto const folder_tree_id = layout::use_signal<FolderTreeId>(scope);
    auto const app_init = layout::use_signal<extension::init::AppInit>(scope);
    auto const expanded = scope.use_signal(props.initially_expanded);
    // No value means that no new folder is being named. An empty string is a value, so it already
    // shows the entry.
    auto const new_folder = scope.use_signal(std::optional<std::string>());
    auto const runner = detail::RequestRunner::of(scope);
    auto request = hosting_list_request(app_init.peek(), props.path, props.is_root);
    // A node that gets another folder lists that folder at once.
    auto const listing = scope.use_resource(props.path, [expanded, folder_tree_id, request, runner] {
        return list_hosting_files(expanded, folder_tree_id, request, runner);
    });
    // Kept across renders, apart from the resource, so that a listing that fails or is still
    // running does not blank the entries already on screen.
    auto& shown = scope.use_hook<std::optional<HostingListing>>([] { return std::optional<HostingListing>(); });

    auto const name = final_name(props.path);
    // A path without a final name draws nothing. The hooks stand above this return, so every
    // render calls the same ones in the same order.
    if (!name)
        return Node();

    bool const open = expanded.read();
    auto const tree_id = folder_tree_id.read().id;
    // With three files shown, a failed answer leaves the three and adds the failure line; an
    // answer that lists two replaces them with the two.
    auto const& answer = listing.read();
    std::optional<std::string> failure;
    // Closing a node drops its entries; a failed listing keeps those shown before.
    if (!open || tree_id.is_nil())
        shown.reset();
    else if (answer && answer->listing)
        shown = answer->listing;
    else if (answer && answer->failure)
        failure = answer->failure;

    Node row;
    if (props.is_root) {
        // The root has no toggle of its own: its click renews the tree id, which the listings of
        // open nodes read, so they ask again.
        row = Element("div")
                  .attribute("class", "folder-node")
                  .on(EventType::Click, [folder_tree_id](Event&) { detail::renew_folder_tree(folder_tree_id); })
                  .child(component(&HostingRootAction, NewFolderProps { .path = props.path, .new_folder = new_folder }))
                  .build();
    } else {
        reactive::AttributeValue title;
        if (auto const text = storage_path_text(props.path))
            title = *text;
        auto chevron = open ? detail::icon<tarn_ui::icon::bootstrap::ChevronDown>(14)
                            : detail::icon<tarn_ui::icon::bootstrap::ChevronRight>(14);
        // peek takes the state at the moment of the click without subscribing to it; the set then
        // redraws the node and makes its listing run again.
        row = Element("div")
                  .attribute("class", "folder-node")
                  .on(EventType::Click, [expanded](Event&) { expanded.set(!expanded.peek()); })
                  .child(component(&HostingFolderAction,
                      HostingFolderActionProps {
                          .path = props.path, .url = props.url, .expanded = expanded, .new_folder = new_folder }))
                  .child(std::move(chevron))
                  .child(Element("span").attribute("title", std::move(title)).child(Node::text(*name)).build())
                  .build();
    }

    Node new_folder_entry;
    // The root passes "/" instead of its own path; a node at "/docs" passes "/docs". Closing the
    // node hides the entry but leaves new_folder as it is.
    if (open && new_folder.read())
        new_folder_entry = component(&NewHostingFolder,
            NewFolderProps {
                .path = props.is_root ? std::filesystem::path("/") : props.path, .new_folder = new_folder });
    Node failure_line;
    if (open && failure)
        failure_line = Element("p").attribute("class", "help is-danger").child(Node::text(*failure)).build();

    Node folders;
    Node files;
    if (shown) {
        folders = folder_nodes(shown->folders, props.on_open_file);
        files = file_rows(shown->files, props.on_open_file);
    }
    // The key joins the tree id and the name, so a folder "docs" gets a new key whenever the id is
    // renewed, and the renderer takes it for a different element.
    return Element("div")
        .attribute("class", props.is_root ? "file-tree file-tree-root" : "file-tree ")
        .child(std::move(row))
        .child(std::move(new_folder_entry))
        .child(std::move(failure_line))
        .child(std::move(folders))
        .child(std::move(files))
        .key(tree_id.to_string() + "-" + *name)
        .build();
}

} // namespace vela_engine::view::explorer::hosting
