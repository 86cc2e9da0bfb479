/*
 * Draws the explorer panel: three tabs above a single view of hosted files, recent folders or the
 * local working folder. Two boolean signals choose the view, and both being false means the local
 * one. The click handlers clear the other flag whenever they set one, so they leave at most one
 * true. Slow work, such as the folder dialog and the recent list, runs in spawned tasks that
 * report back through signals shared with the render.
 */
#include <vela_engine/view/explorer/file_explorer.hpp>
#include <vela_engine/view/explorer/hosting/tree.hpp>
#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/explorer/recent.hpp>
#include <vela_engine/view/explorer/services.hpp>
#include <vela_engine/view/explorer/working_dir.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/attribute.hpp>
#include <platform/webview/desktop.hpp>

#include <utility>
#include <vector>

namespace vela_engine::view::explorer {

using service::activity::RecentFolder;
using tarn_ui::icon::SvgIcon;
using vela_notebook::workspace::Workspace;
namespace lucide = tarn_ui::icon::lucide;

namespace {

    // Asks for a folder; a chosen one is recorded, becomes the working folder and the trees list again.
    reactive::Task<void> pick_working_dir(Scope& scope, platform::webview::Desktop& desktop, ExplorerServices services,
        Signal<Workspace> workspace, Signal<extension::file::FolderTreeId> tree_id)
    {
        platform::webview::FileDialogRequest request;
        request.kind = platform::webview::FileDialogKind::Folder;
        auto chosen = co_await desktop.choose_files(std::move(request));
        // An empty choice, as after a cancelled dialog, leaves the workspace and the trees
        // unchanged.
        if (chosen.empty())
            co_return;
        auto changed = change_working_dir(scope, std::move(services), chosen.front(), workspace, explorer_target);
        // The trees are refreshed only once the change has finished and reported success;
        // refreshing earlier would list them against the old folder.
        if (co_await std::move(changed))
            local::refresh_folder_trees(tree_id);
    }

    // Failures are dropped: the view keeps the list it had.
    reactive::Task<void> list_recent_activities(
        Scope& scope, ExplorerServices services, Signal<std::vector<RecentFolder>> recent)
    {
        // The listing runs on a worker so that it does not hold up the interface. The function is
        // copied into the closure, which therefore does not reach back into this coroutine's
        // parameters.
        auto call = scope.run_on_worker([list = services.list_recent_folders] { return list(); });
        auto listed = co_await call;
        if (!listed.is_error())
            recent.set(listed.release_value());
    }

    // Returns the element unbuilt, so that each caller can still add its click handler and icon. A
    // tab that is not highlighted gets a default attribute value instead of a class name.
    Element tab(std::string title, bool highlighted)
    {
        Element link("a");
        link.attribute("class", highlighted ? reactive::AttributeValue("has-text-link") : reactive::AttributeValue())
            .attribute("title", std::move(title));
        return link;
    }

} // namespace

// Builds the root path from the first eight bytes of the device id in lower case: "AB12CD34EF"
// gives "/dev/ab12cd34/". An id of eight bytes or fewer is used whole, so "Ab1" gives "/dev/ab1/".
// A longer id is also kept whole when the cut would fall inside a character.
std::string hosting_root(std::string_view device_id)
{
    auto prefix = device_id;
    // A byte 10xxxxxx continues a character: cutting before it would split one.
    bool const cuts_at_character = device_id.size() > 8 && (static_cast<unsigned char>(device_id[8]) & 0xC0) != 0x80;
    if (cuts_at_character)
        prefix = device_id.substr(0, 8);
    std::string root = "/dev/";
    // Only the ASCII letters A to Z are lowered. Bytes of multibyte characters pass through
    // unchanged, and the locale plays no part.
    for (char const byte : prefix)
        root.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
    root.push_back('/');
    return root;
}

Node FileExplorer(Scope& scope, FileExplorerProps const& props)
{
    auto const services = use_explorer_services(scope);
    auto const workspace = scope.use_context<Signal<Workspace>>();
    auto const tree_id = scope.use_context<Signal<extension::file::FolderTreeId>>();
    auto const hosting_visible = scope.use_signal(false);
    auto const activity_visible = scope.use_signal(false);
    auto const recent_folders = scope.use_signal(std::vector<RecentFolder>());

    auto const titles
        = TARN_MUST(Texts::translate({ "file-explorer.hosting", "file-explorer.local", "file-explorer.activity" }));
    auto const& title = titles;
    auto const tab_icon = tarn_ui::icon::SvgIconProps { .width = 16 };

    bool const hosting = hosting_visible.read();
    bool const activity = activity_visible.read();
    // Stays an empty node when neither flag is set and the active notebook has no working folder;
    // the tabs are still drawn. Hosting is tested first, so it would win if both flags were true.
    Node shown_view;
    if (hosting) {
        shown_view = component(&hosting::ViewHostingFiles,
            hosting::ViewHostingFilesProps { .root_path = hosting_root(services.device_id) });
    } else if (activity) {
        // The activity signal itself is handed down, not its value, so the child view shares this
        // flag with the tabs.
        shown_view = component(&recent::ViewRecentFolders,
            recent::ViewRecentFoldersProps {
                .recent_folders = recent_folders.get(), .activity_visible = activity_visible });
    } else if (auto const& working_dir = workspace.read().active_notebook().working_dir) {
        shown_view = component(&local::ViewLocalFiles, local::ViewLocalFilesProps { .working_dir = *working_dir });
    }

    // The highlight argument is false in every state, so this tab never carries the class, even
    // while the local view is shown.
    auto local_tab = tab(title["file-explorer.local"], false)
                         .on(EventType::Click,
                             [&scope, services, workspace, tree_id, hosting_visible, activity_visible](auto&) {
                                 auto& desktop = platform::webview::use_desktop(scope);
                                 scope.spawn([&scope, &desktop, services, workspace, tree_id] {
                                     return pick_working_dir(scope, desktop, services, workspace, tree_id);
                                 });
                                 // These run without waiting for the dialog task: the panel turns
                                 // to the local view at once and stays there even if the user
                                 // picks nothing.
                                 hosting_visible.set(false);
                                 activity_visible.set(false);
                             })
                         .child(component(&SvgIcon<lucide::FolderCheck>, tab_icon));
    auto hosting_tab = tab(title["file-explorer.hosting"], hosting)
                           .on(EventType::Click,
                               [hosting_visible, activity_visible](auto&) {
                                   // The handler holds the signal rather than the rendered
                                   // boolean, so it tests the value at click time. A click on the
                                   // open tab closes it, which brings back the local view.
                                   if (hosting_visible.peek()) {
                                       hosting_visible.set(false);
                                       return;
                                   }
                                   hosting_visible.set(true);
                                   activity_visible.set(false);
                               })
                           .child(component(&SvgIcon<lucide::FolderUp>, tab_icon));
    auto activity_tab = tab(title["file-explorer.activity"], activity)
                            .on(EventType::Click,
                                [&scope, services, recent_folders, hosting_visible, activity_visible](auto&) {
                                    if (activity_visible.peek()) {
                                        activity_visible.set(false);
                                        return;
                                    }
                                    // Each opening starts a new listing, and closing does not.
                                    // Until it finishes, the view shows the list from the previous
                                    // opening, or an empty one the first time.
                                    scope.spawn([&scope, services, recent_folders] {
                                        return list_recent_activities(scope, services, recent_folders);
                                    });
                                    hosting_visible.set(false);
                                    activity_visible.set(true);
                                })
                            .child(component(&SvgIcon<lucide::FolderClock>, tab_icon));

    // The space after the first class separates it from the optional "shrink"; when that is
    // absent, the trailing space has no effect in a class attribute.
    return Element("div")
        .attribute("class", std::string("file-explorer ") + (props.shrink ? "shrink" : ""))
        .child(Element("div")
                   .attribute("class", "file-action-group")
                   .child(local_tab.build())
                   .child(hosting_tab.build())
                   .child(activity_tab.build())
                   .build())
        .child(std::move(shown_view))
        .build();
}

} // namespace vela_engine::view::explorer
