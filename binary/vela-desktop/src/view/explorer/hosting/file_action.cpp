/*
 * Builds the menu of one stored file in the hosted-storage explorer. While rendering,
 * HostingFileAction reads the shared signals, works out how the workspace uses the file and
 * prepares the requests; a click then starts work from the copies its handler holds. Downloads and
 * deletions run as tasks of the component's scope through the helpers of actions.hpp, which send
 * the request and renew the folder tree id on success. A file with a URL can also be viewed and
 * opened, and if it is an image, ImageProcessing adds entries that append agent cells to the
 * notebook and run them.
 */
#include "vela_engine/view/explorer/hosting/file_action.hpp"

#include "view/explorer/hosting/actions.hpp"

#include <vela_engine/extension/agent/actions.hpp>
#include <vela_engine/view/explorer/hosting/path_status.hpp>
#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/explorer/local/dialogs.hpp>
#include <vela_engine/view/explorer/local/menu_entry.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/media/media_type.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/icon/shapes.hpp>

#include <tarn_core/unreachable.hpp>

#include <platform/webview/desktop.hpp>

#include <array>
#include <utility>
#include <vector>

namespace vela_engine::view::explorer::hosting {

using extension::file::FolderTreeId;
using vela_notebook::notebook::PathStatus;
using vela_notebook::workspace::Workspace;
namespace shapes = tarn_ui::icon;

namespace {

    // The extension alone decides; the content of the file is not read.
    bool is_image(std::filesystem::path const& path)
    {
        auto const extension = storage_path_text(path.extension());
        // The extension keeps its dot, so ".png" is looked up as "png". Fewer than two characters
        // means no extension or a lone dot, as in "photo.", and nothing would be left to look up.
        if (!extension || extension->size() < 2)
            return false;
        auto const media = vela_notebook::media::MediaType::from_extension(std::string_view(*extension).substr(1));
        return media && media->kind() == vela_notebook::media::MediaType::Image;
    }

    Node trigger_icon(PathStatus status)
    {
        // There is no default case, so a compiler that warns about unhandled enumerators points
        // here when PathStatus gains a value. The unreachable call below is only for values
        // outside the four cases.
        switch (status) {
        case PathStatus::Unused:
            return detail::icon<shapes::lucide::Square>(16);
        case PathStatus::FileReference:
            return detail::icon<shapes::lucide::SquareMinus>(16);
        case PathStatus::DocumentReference:
        case PathStatus::OwnFile:
            return detail::icon<shapes::lucide::SquareCheck>(16);
        }
        tarn_core::unreachable();
    }

    using AgentAction
        = tarn_core::Result<extension::agent::ActionCells> (*)(std::string_view, extension::KeptTranslations&);

    // Appends the action's two cells to the active notebook and runs each, the workspace written once per step so
    // that the views see the cells before their runs.
    void append_and_run(Scope& scope, AgentAction action, std::string const& url)
    {
        // The cells are made before the workspace is written, so a failure here leaves the
        // notebook as it was.
        auto cells = action(url, extension::KeptTranslations::shared());
        if (cells.is_error()) {
            detail::log_failure("fail to process the image", cells.error().message());
            return;
        }
        auto const workspace = layout::use_signal<Workspace>(scope);
        auto& evaluations = layout::use_evaluations(scope);
        for (auto& cell : cells.value()) {
            vela_notebook::notebook::CellId id;
            workspace.update([&](Workspace& opened) { id = opened.append_cell(std::move(cell)); });
            // The notebook is found through the id of the cell just appended, not by asking for
            // the active one again, so the run goes to the notebook that holds the cell.
            workspace.update([&](Workspace& opened) { opened.notebook_of_cell(id).execute_cell(id, evaluations); });
        }
    }

} // namespace

Node ImageProcessing(Scope& scope, ImageProcessingProps const& props)
{
    struct Entry {
        char const* key;
        Node icon;
        AgentAction action;
    };
    // A further image action needs only a row here, provided its function has the AgentAction
    // signature and its key has a translation.
    std::array<Entry, 3> entries { {
        { "hosting-file.recognize", detail::icon<shapes::lucide::ScanEye>(14),
            &extension::agent::recognize_image_cells },
        { "hosting-file.translate", detail::icon<shapes::lucide::Languages>(14),
            &extension::agent::translate_image_cells },
        { "hosting-file.interpret", detail::icon<shapes::lucide::Lightbulb>(14),
            &extension::agent::interpret_image_cells },
    } };
    std::vector<Node> nodes;
    for (auto& entry : entries) {
        auto label = TARN_MUST(localize(entry.key));
        // The handler outlives this call, so it copies the function pointer and the URL. The scope
        // is held by reference, which ties the handler to the life of the component.
        nodes.push_back(local::menu_entry(std::move(entry.icon), std::move(label),
            [&scope, action = entry.action, url = props.url](Event&) { append_and_run(scope, action, url); }));
    }
    // The divider is part of the fragment, so it shows only together with the image entries.
    nodes.push_back(local::menu_divider());
    return Node::fragment(std::move(nodes));
}

Node HostingFileAction(Scope& scope, HostingFileActionProps const& props)
{
    auto const workspace = layout::use_signal<Workspace>(scope);
    auto const clipboard = layout::use_signal<layout::ClipboardHandle>(scope);
    auto const folder_tree_id = layout::use_signal<FolderTreeId>(scope);
    auto const app_init = layout::use_signal<extension::init::AppInit>(scope);
    auto* desktop = &platform::webview::use_desktop(scope);
    auto const runner = detail::RequestRunner::of(scope);
    auto const open_url = use_hosting_services(scope).open_url;

    // A view into the props, used just for the status lookup below; the handlers that need the URL
    // copy the string itself.
    auto const url = props.url ? std::optional<std::string_view>(*props.url) : std::nullopt;
    // The read makes the component follow the workspace, so the icon is drawn anew when a notebook
    // starts or stops using the file. The peeks below take a value without following its signal.
    auto const status = hosting_path_status(workspace.read(), props.path, url);
    auto const working_dir = workspace.peek().active_notebook().working_dir;
    auto const& settings = app_init.peek();
    auto download_request = hosting_download_request(settings, props.path, Recursive::No);
    auto remove_request = hosting_path_request(settings, "remove", "path", props.path);
    bool const image = is_image(props.path);
    // The URL is preferred. Without one the path is copied, and a path that is not valid UTF-8
    // leaves no text, for which copy_text does nothing.
    auto clipboard_text = props.url ? props.url : storage_path_text(props.path);

    auto const translated = TARN_MUST(Texts::translate({ "hosting-file.view", "hosting-file.copy-url",
        "hosting-file.copy-path", "hosting-file.open", "hosting-file.download", "hosting-file.delete" }));
    auto const& labels = translated;

    // These three stay empty nodes for a file without a URL but keep their places in the list of
    // items below.
    Node view_entry;
    Node open_entry;
    Node image_entries;
    if (props.url) {
        view_entry = local::menu_entry(
            detail::icon<shapes::lucide::Eye>(14), labels["hosting-file.view"], [workspace, url = *props.url](Event&) {
                // The URL is written before the panel is opened, so a view that runs between the
                // two updates does not see the panel newly opened on the previous URL.
                workspace.update([&](Workspace& opened) { opened.panel_url = url; });
                workspace.update([](Workspace& opened) { opened.panel_open = true; });
            });
        open_entry = local::menu_entry(detail::icon<shapes::lucide::AppWindow>(14), labels["hosting-file.open"],
            [open_url, url = *props.url](Event&) {
                if (auto opened = open_url(url); opened.is_error())
                    detail::log_failure("fail to open the URL", opened.error().message());
            });
        if (image)
            image_entries = component(&ImageProcessing, ImageProcessingProps { .url = *props.url });
    }
    // The label is chosen by the same test as clipboard_text, so it names what is really copied.
    auto copy_entry = local::menu_entry(detail::icon<shapes::lucide::Copy>(14),
        props.url ? labels["hosting-file.copy-url"] : labels["hosting-file.copy-path"],
        [clipboard, clipboard_text](Event&) { detail::copy_text(*clipboard.peek(), clipboard_text); });
    auto download_entry
        = local::menu_entry(detail::icon<shapes::lucide::HardDriveDownload>(14), labels["hosting-file.download"],
            [&scope, desktop, folder_tree_id, runner, download_request, working_dir](Event&) {
                // The picker is made at the click, but it starts in the working directory the
                // active notebook had when the menu was rendered.
                scope.spawn([desktop, dialog = detail::download_folder_picker(working_dir), runner,
                                request = download_request, folder_tree_id] {
                    return detail::download_hosting_path(
                        desktop, dialog, runner, request, folder_tree_id, "fail to download the file");
                });
            });
    auto delete_entry = local::menu_entry(detail::icon<shapes::lucide::Trash2>(14), labels["hosting-file.delete"],
        [&scope, desktop, folder_tree_id, runner, remove_request, path = props.path](Event&) {
            // The request is ready before the question is asked; remove_hosting_path sends it only
            // once the user accepts.
            scope.spawn([desktop, confirmation = local::delete_file_dialog(path), runner, request = remove_request,
                            folder_tree_id] {
                return detail::remove_hosting_path(
                    desktop, confirmation, runner, request, folder_tree_id, "fail to remove the file");
            });
        });

    // Without a URL the visible entries are copy, download and delete, with a divider between each
    // two.
    std::vector<Node> items { std::move(view_entry), std::move(copy_entry), std::move(open_entry),
        local::menu_divider(), std::move(image_entries), std::move(download_entry), local::menu_divider(),
        std::move(delete_entry) };
    return local::node_menu(std::move(items), trigger_icon(status), status != PathStatus::Unused);
}

} // namespace vela_engine::view::explorer::hosting
