/*
 * Builds the menu of a storage folder and carries out its paste and upload. HostingFolderAction
 * prepares the requests while rendering, and the handlers copy them into tasks of the component's
 * scope. Paste and upload complete their request inside the task, once the clipboard or the file
 * picker has answered, then open the folder and send. Creating a folder sends nothing from here:
 * it only sets the new_folder signal that the new-folder entry works on. Each request that
 * succeeds renews the folder tree id, so that open folders list again.
 */
#include "vela_engine/view/explorer/hosting/folder_action.hpp"

#include "view/explorer/hosting/actions.hpp"

#include <vela_engine/view/explorer/hosting/path_status.hpp>
#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/explorer/local/dialogs.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/storage/request.hpp>
#include <vela_notebook/value/resource_to_value.hpp>

#include <tarn_ui/icon/shapes.hpp>

#include <platform/webview/desktop.hpp>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vela_engine::view::explorer::hosting {

using extension::file::FolderTreeId;
using vela_notebook::notebook::PathStatus;
using vela_notebook::value::Dict;
namespace shapes = tarn_ui::icon;

namespace {

    // Whether a pasted text names a local file, as the local explorer's copy puts it: an absolute path, nothing
    // around it, of a regular file.
    bool names_local_file(std::string const& text)
    {
        std::filesystem::path const path(text);
        std::error_code error;
        // The overload with an error code answers false for a path that cannot be examined, where
        // the other one would throw inside the paste task. A relative text such as "notes.txt"
        // fails the test and is pasted as plain text.
        return !text.empty() && text.find('\n') == std::string::npos && path.is_absolute()
            && std::filesystem::is_regular_file(path, error);
    }

    // Opens a closed folder, so that what is sent into it shows. An open one is left alone: a write would list it
    // again at once, before the request's own answer, and a listing that fails then would put its notice in place of
    // the request's.
    void open_folder(Signal<bool> const& expanded)
    {
        if (!expanded.peek())
            expanded.set(true);
    }

    // What a paste puts into a storage folder, read from the desktop's clipboard without holding the UI thread (its
    // owner may be another program): a local file the explorer copied is uploaded as itself (`upload`); any other
    // text, else an image, is made into a paste request's `media_object`; nothing when it holds neither or the
    // content makes no resource.
    reactive::Task<void> paste_clipboard(platform::webview::Desktop* desktop, detail::RequestRunner runner,
        Dict request, Dict upload, Signal<bool> expanded, Signal<FolderTreeId> folder_tree_id)
    {
        // Filled with either the text or the image, never both.
        vela_notebook::clipboard::PastedContent content;
        auto text = co_await desktop->read_clipboard_text();
        if (text && names_local_file(*text)) {
            // The text goes in unchanged, since the test above has just found the file under
            // exactly this path.
            vela_notebook::storage::dict_insert_text(upload, "local_path", *text);
            open_folder(expanded);
            // The result is not needed: send_request has already logged a failure or renewed the
            // tree.
            co_await detail::send_request(
                std::move(runner), std::move(upload), folder_tree_id, "fail to paste the file");
            co_return;
        }
        if (text) {
            content.text = std::move(*text);
        } else {
            // The image is asked for only when the clipboard has no text, so text wins when both
            // are there.
            auto image = co_await desktop->read_clipboard_image();
            if (!image)
                co_return;
            content.image
                = vela_notebook::clipboard::PastedImage { image->width, image->height, std::move(image->pixels) };
        }
        // Content that makes no resource ends the paste quietly, before the folder is opened or
        // anything is sent.
        auto resource = vela_notebook::clipboard::decode_base64_json_value(content);
        if (resource.is_error())
            co_return;
        // Copied out first, because release_value gives the resource away and the order in which
        // the arguments of the call below are evaluated is not fixed.
        auto extra = resource.value().extra;
        request.insert(
            "media_object", vela_notebook::value::resource_to_value(resource.release_value(), std::move(extra)));
        // Opened this late so that a paste that ended early leaves a closed folder closed.
        open_folder(expanded);
        co_await detail::send_request(
            std::move(runner), std::move(request), folder_tree_id, "fail to paste from the clipboard");
    }

    reactive::Task<void> upload_hosting_file(platform::webview::Desktop* desktop,
        platform::webview::FileDialogRequest dialog, detail::RequestRunner runner, Dict request, Signal<bool> expanded,
        Signal<FolderTreeId> folder_tree_id)
    {
        auto chosen = desktop->choose_files(std::move(dialog));
        auto const files = co_await chosen;
        // No file chosen: nothing is sent and the folder keeps its state.
        if (files.empty())
            co_return;
        open_folder(expanded);
        // One after another; a failed file does not stop the rest.
        for (auto const& file : files) {
            // Each file gets its own copy of the request, so one file's local_path cannot carry
            // over to the next. The runner is likewise passed as a copy below, since the next
            // round needs it again.
            auto upload = request;
            auto const text = storage_path_text(file);
            // A file name that is not valid UTF-8 is still sent, with a null local_path.
            vela_notebook::storage::dict_insert_optional_text(
                upload, "local_path", text ? std::optional<std::string_view>(*text) : std::nullopt);
            // Awaited before the next file starts. With three files of which the second fails, the
            // failure is logged once and the tree is renewed twice, after the first and the third.
            co_await detail::send_request(runner, std::move(upload), folder_tree_id, "fail to upload the file");
        }
    }

} // namespace

Node HostingFolderAction(Scope& scope, HostingFolderActionProps const& props)
{
    auto const workspace = layout::use_signal<vela_notebook::workspace::Workspace>(scope);
    auto const clipboard = layout::use_signal<layout::ClipboardHandle>(scope);
    auto const folder_tree_id = layout::use_signal<FolderTreeId>(scope);
    auto const app_init = layout::use_signal<extension::init::AppInit>(scope);
    auto* desktop = &platform::webview::use_desktop(scope);
    auto const runner = detail::RequestRunner::of(scope);

    auto const url = props.url ? std::optional<std::string_view>(*props.url) : std::nullopt;
    // The URL serves only this lookup; unlike the file menu, this one copies the path even when
    // there is a URL.
    auto const status = hosting_path_status(workspace.read(), props.path, url);
    auto const working_dir = workspace.peek().active_notebook().working_dir;
    auto const& settings = app_init.peek();
    // Recursive::Yes, so that the request covers what lies below the folder too.
    auto download_request = hosting_download_request(settings, props.path, Recursive::Yes);
    // Still without local_path. The upload entry adds it per chosen file, and a paste adds it when
    // the clipboard names a local file.
    auto upload_request = hosting_path_request(settings, "upload", "remote_dir", props.path);
    // Still without media_object, which paste_clipboard adds once it has read the clipboard.
    auto paste_request = hosting_path_request(settings, "paste", "remote_dir", props.path);
    // A folder is removed with "remove_all", where the file menu sends "remove".
    auto remove_request = hosting_path_request(settings, "remove_all", "path", props.path);
    auto clipboard_text = storage_path_text(props.path);

    auto const translated = TARN_MUST(Texts::translate({ "hosting-dir.copy", "hosting-dir.create", "hosting-dir.paste",
        "hosting-dir.upload", "hosting-dir.download", "hosting-dir.delete" }));
    auto const& labels = translated;

    auto const expanded = props.expanded;
    auto const new_folder = props.new_folder;
    auto on_copy = [clipboard, clipboard_text](Event&) { detail::copy_text(*clipboard.peek(), clipboard_text); };
    auto on_create = [expanded, new_folder](Event&) {
        if (!expanded.peek())
            expanded.set(true);
        // An empty string means the entry is open with nothing typed yet; an empty optional means
        // it is closed. The folder is opened first so that the entry has a place to show.
        new_folder.set(std::string());
    };
    // Both requests are captured, because only the clipboard's content, read later in the task,
    // decides which one is sent.
    auto on_paste = [&scope, desktop, expanded, folder_tree_id, runner, paste_request, upload_request](Event&) {
        scope.spawn([desktop, runner, request = paste_request, upload = upload_request, expanded, folder_tree_id] {
            // The coroutine takes its parameters by value, so its frame owns what it uses after
            // the first suspension and does not lean on the captures of this lambda. References
            // here could dangle.
            return paste_clipboard(desktop, runner, request, upload, expanded, folder_tree_id);
        });
    };
    auto on_upload = [&scope, desktop, expanded, folder_tree_id, runner, upload_request](Event&) {
        platform::webview::FileDialogRequest dialog;
        dialog.kind = platform::webview::FileDialogKind::OpenMultiple;
        // A title that cannot be localized is left out, and the picker opens all the same.
        if (auto title = localize("upload-file-dialog.title"); !title.is_error())
            dialog.title = title.release_value();
        scope.spawn([desktop, dialog = std::move(dialog), runner, request = upload_request, expanded, folder_tree_id] {
            return upload_hosting_file(desktop, dialog, runner, request, expanded, folder_tree_id);
        });
    };
    auto on_download = [&scope, desktop, folder_tree_id, runner, download_request, working_dir](Event&) {
        // As in the file menu, the picker is made at the click, with the working directory known
        // at rendering.
        scope.spawn([desktop, dialog = detail::download_folder_picker(working_dir), runner, request = download_request,
                        folder_tree_id] {
            return detail::download_hosting_path(
                desktop, dialog, runner, request, folder_tree_id, "fail to download the folder");
        });
    };
    auto on_delete = [&scope, desktop, folder_tree_id, runner, remove_request, path = props.path](Event&) {
        // The dialog is built from a copy of the path, because the props are only a reference and
        // the click comes after this function has returned.
        scope.spawn([desktop, confirmation = local::delete_folder_dialog(path), runner, request = remove_request,
                        folder_tree_id] {
            return detail::remove_hosting_path(
                desktop, confirmation, runner, request, folder_tree_id, "fail to remove the folder");
        });
    };

    std::vector<Node> items {
        local::menu_entry(detail::icon<shapes::lucide::Copy>(14), labels["hosting-dir.copy"], std::move(on_copy)),
        local::menu_entry(
            detail::icon<shapes::lucide::FolderPlus>(14), labels["hosting-dir.create"], std::move(on_create)),
        local::menu_divider(),
        local::menu_entry(
            detail::icon<shapes::lucide::ClipboardPaste>(14), labels["hosting-dir.paste"], std::move(on_paste)),
        local::menu_entry(
            detail::icon<shapes::lucide::HardDriveUpload>(14), labels["hosting-dir.upload"], std::move(on_upload)),
        local::menu_entry(detail::icon<shapes::lucide::HardDriveDownload>(14), labels["hosting-dir.download"],
            std::move(on_download)),
        local::menu_divider(),
        local::menu_entry(detail::icon<shapes::lucide::Trash2>(14), labels["hosting-dir.delete"], std::move(on_delete)),
    };
    // The file menu tells references and own files apart by icon; here every status other than
    // Unused gets the same dotted square.
    bool const used = status != PathStatus::Unused;
    auto trigger = used ? detail::icon<shapes::lucide::SquareDot>(16) : detail::icon<shapes::lucide::Square>(16);
    return local::node_menu(std::move(items), std::move(trigger), used);
}

} // namespace vela_engine::view::explorer::hosting
