/*
 * Builds the menu on a local file's row and the icon that opens it, which shows how the open
 * workspace uses the file. The render gathers the usage, the extension and the labels, and adds
 * some entries only where they apply. Clicks either act at once or spawn a coroutine on the scope,
 * as viewing in the auxiliary notebook and deleting do. The results reach other components through
 * shared signals: the workspace, which holds the panel's state, and the folder tree id, which is
 * refreshed after a deletion.
 */
#include "vela_engine/view/explorer/local/file_action.hpp"

#include <vela_engine/extension/message/message_dialog.hpp>
#include <vela_engine/service/path_text.hpp>
#include <vela_engine/view/explorer/local/dialogs.hpp>
#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/explorer/local/path_uses.hpp>
#include <vela_engine/view/explorer/local/text_processing.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/explorer/services.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/media/extension.hpp>
#include <vela_notebook/media/inline_mime.hpp>
#include <vela_notebook/media/media_type.hpp>

#include <tarn_ui/application/desktop.hpp>
#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/webview/desktop.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

namespace vela_engine::view::explorer::local {

using tarn_ui::icon::SvgIcon;
using vela_notebook::notebook::PathStatus;
using vela_notebook::workspace::Workspace;
namespace lucide = tarn_ui::icon::lucide;

PathStatus file_usage(Workspace const& workspace, std::filesystem::path const& file)
{
    // Builds the uses of the whole workspace for one question, so LocalFileAction turns to it only
    // when no shared uses are at hand.
    return WorkspacePathUses(workspace).file_usage(file);
}

bool LocalFileActionProps::operator==(LocalFileActionProps const& other) const
{
    // Equality follows same_path, not the spelling of the path, so two spellings it takes for one
    // file give equal props.
    return service::same_path(path, other.path);
}

namespace {

    // The extension without its dot when it is text; none otherwise.
    std::optional<std::string> text_extension(std::filesystem::path const& path)
    {
        // Only the last extension counts: "data.tar.gz" gives "gz". "Makefile" and ".profile" have
        // none, and "name." gives a lone dot, which the size check drops. The string is copied, as
        // the path that extension() returns is a temporary.
        auto const extension = path.extension().native();
        if (extension.size() < 2 || !platform::base::text::is_valid_utf8(extension))
            return std::nullopt;
        return extension.substr(1);
    }

    // The file is read and parsed on a worker; the panel opens once it is in place.
    reactive::Task<void> view_local_file(
        Scope& scope, Signal<Workspace> workspace, ExplorerServices services, std::filesystem::path path)
    {
        // The path is copied, not moved, because it is needed again after the read to record the
        // activity.
        auto reading = view::layout::read_into_auxiliary(view::layout::opening_of(scope, workspace, local_target), path,
            [](vela_notebook::notebook::Notebook& notebook, std::filesystem::path const& file) {
                return notebook.read_file(file);
            });
        auto read = co_await std::move(reading);
        if (read.is_error()) {
            TARN_ERROR(local_target,
                { "message", fmt::format("fail to read the auxiliary document: {}", read.error().message()) });
            co_return;
        }
        workspace.update([](Workspace& open) { open.panel_open = true; });
        // Only a file that opened counts as used.
        record_file_status(scope, services, path, service::activity::Panel::Auxiliary);
    }

    void view_local_file_page(Signal<Workspace> const& workspace, std::filesystem::path const& path)
    {
        auto const text = normalize_path(path);
        // A path whose text does not parse as a resource URL leaves the panel unchanged.
        if (tarn_ui::application::parse_resource_url(text).is_error())
            return;
        // Text that already carries one of these schemes goes in as it is; a plain path such as
        // "/tmp/plan.pdf" is turned into a resource URL.
        auto url = text.starts_with("http://") || text.starts_with("https://") || text.starts_with("file://")
            ? text
            : tarn_ui::application::resource_url(path);
        // The URL goes in first, so the panel does not open before it has its page.
        workspace.update([&](Workspace& open) { open.panel_url = std::move(url); });
        workspace.update([](Workspace& open) { open.panel_open = true; });
    }

    reactive::Task<void> remove_local_file(platform::webview::Desktop& desktop,
        extension::message::MessageDialog dialog, std::filesystem::path file,
        Signal<extension::file::FolderTreeId> tree_id)
    {
        auto confirmed = extension::message::show_message(desktop, std::move(dialog));
        if (!co_await std::move(confirmed))
            co_return;
        std::error_code error;
        // remove returns false without an error when there was no such file. That case is turned
        // into an error, so it is logged and the trees are not refreshed.
        if (!std::filesystem::remove(file, error) && !error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        if (error) {
            TARN_ERROR(local_target, { "message", fmt::format("fail to remove the file: {}", error.message()) });
            co_return;
        }
        refresh_folder_trees(tree_id);
    }

    // The view entry: a resource file reads into the auxiliary notebook; another file the web view can show opens
    // in the panel's frame, greyed while the panel holds a page already; other files have none.
    std::optional<Node> view_entry(Scope& scope, Signal<Workspace> const& workspace, ExplorerServices const& services,
        std::filesystem::path const& path, std::string const& label)
    {
        // Tested first, so a resource file gets the notebook view even if its type could also be
        // shown in the frame.
        if (vela_notebook::notebook::Notebook::is_resource_file(path)) {
            return menu_entry(&SvgIcon<lucide::Eye>, label, [&scope, workspace, services, path](auto&) {
                // The coroutine takes the signal, the services and the path by value, so they last
                // across its suspension; the scope is a reference and has to outlive the task.
                scope.spawn(
                    [&scope, workspace, services, path] { return view_local_file(scope, workspace, services, path); });
            });
        }
        auto const extension = text_extension(path);
        auto const mime = extension ? vela_notebook::media::mime_of_extension(*extension) : std::nullopt;
        if (!mime || !vela_notebook::media::is_inline_mime(*mime))
            return std::nullopt;
        // Read, not peeked, so the entry turns grey once a page is set. The grey form has no click
        // handler, so it cannot replace that page.
        if (workspace.read().panel_url) {
            return Element("div")
                .attribute("class", "dropdown-item has-text-grey")
                .style("cursor", "default")
                .child(entry_content(&SvgIcon<lucide::Eye>, label))
                .build();
        }
        return menu_entry(
            &SvgIcon<lucide::Eye>, label, [workspace, path](auto&) { view_local_file_page(workspace, path); });
    }

} // namespace

Node LocalFileAction(Scope& scope, LocalFileActionProps const& props)
{
    auto const clipboard = scope.use_context<Signal<layout::ClipboardHandle>>();
    auto const tree_id = scope.use_context<Signal<extension::file::FolderTreeId>>();
    auto const workspace = scope.use_context<Signal<Workspace>>();
    auto const services = use_explorer_services(scope);

    // A write of the workspace renders the entry again only when it changes how the file is in use.
    auto const usage = scope
                           .use_memo(props.path,
                               [uses = use_path_uses(scope), workspace, path = props.path] {
                                   // The shared uses are preferred, since file_usage works through
                                   // the whole workspace anew for each file. The reads stay inside
                                   // the memo, so that the memo depends on them and not the entry.
                                   return uses ? uses->read().file_usage(path) : file_usage(workspace.read(), path);
                               })
                           .read();
    auto const extension = text_extension(props.path);
    auto const media = extension ? vela_notebook::media::MediaType::from_extension(*extension) : std::nullopt;
    auto const labels
        = TARN_MUST(Texts::translate({ "local-file.view", "local-file.copy", "local-file.open", "local-file.delete" }));
    auto const& label = labels;

    std::vector<Node> items;
    if (auto view = view_entry(scope, workspace, services, props.path, label["local-file.view"]))
        items.push_back(std::move(*view));
    items.push_back(menu_entry(&SvgIcon<lucide::Copy>, label["local-file.copy"],
        [clipboard, text = normalize_path(props.path)](auto&) { copy_path_text(clipboard, text); }));
    // "report.pdf" gets this entry; "notes.vela", "notes.velad" and files without a text extension
    // do not. The comparison is case-sensitive.
    if (extension && *extension != "vela" && *extension != "velad") {
        items.push_back(
            menu_entry(&SvgIcon<lucide::AppWindow>, label["local-file.open"], [services, path = props.path](auto&) {
                open_with_desktop(services, path, "fail to open the local file: ");
            }));
    }
    items.push_back(menu_divider());
    if (media && media->kind() == vela_notebook::media::MediaType::Text)
        items.push_back(component(&TextProcessing, TextProcessingProps { .path = props.path }));
    items.push_back(
        menu_entry(&SvgIcon<lucide::Trash2>, label["local-file.delete"], [&scope, path = props.path, tree_id](auto&) {
            auto& desktop = platform::webview::use_desktop(scope);
            // The dialog is built at the click, from the texts localize gives then. The desktop is
            // passed by reference and must last until the task ends.
            scope.spawn([&desktop, dialog = delete_file_dialog(path), path, tree_id]() {
                return remove_local_file(desktop, dialog, path, tree_id);
            });
        }));

    auto const trigger_icon = tarn_ui::icon::SvgIconProps { .width = 16 };
    Node trigger;
    // DocumentReference and OwnFile share one icon, so the trigger does not tell them apart. The
    // last argument of node_menu below is true for every status but Unused.
    switch (usage) {
    case PathStatus::Unused:
        trigger = component(&SvgIcon<lucide::Square>, trigger_icon);
        break;
    case PathStatus::FileReference:
        trigger = component(&SvgIcon<lucide::SquareMinus>, trigger_icon);
        break;
    case PathStatus::DocumentReference:
    case PathStatus::OwnFile:
        trigger = component(&SvgIcon<lucide::SquareCheck>, trigger_icon);
        break;
    }
    return node_menu(std::move(items), std::move(trigger), usage != PathStatus::Unused);
}

} // namespace vela_engine::view::explorer::local
