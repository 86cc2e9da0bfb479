#pragma once

// What the menus and the new-folder entry of the hosted-storage explorer share: sending a request from a task of the
// component that handles the click, and the markup of a menu entry.

#include <vela_engine/extension/file/folder_tree_id.hpp>
#include <vela_engine/extension/message/message_dialog.hpp>
#include <vela_engine/view/explorer/hosting/services.hpp>

#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/result.hpp>

#include <platform/reactive/event.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>
#include <platform/webview/desktop.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::explorer::hosting::detail {

/// Where a task runs its storage requests: off the UI thread, on the worker pool of the component's runtime, through
/// the services the component sees.
struct RequestRunner {
    platform::reactive::UiLoop* loop = nullptr;
    platform::reactive::WorkerPool* pool = nullptr;
    decltype(HostingServices::run_storage) run;

    static RequestRunner of(platform::reactive::Scope& scope);
};

/// Writes a fresh time-ordered id into the folder tree id, so that every open folder node lists again.
void renew_folder_tree(platform::reactive::Signal<extension::file::FolderTreeId> const& folder_tree_id);

/// Runs `request`. A failure is logged as `failure`, ": " and the error's text and answers false; a success renews
/// the folder tree id and answers true.
platform::reactive::Task<bool> send_request(RequestRunner runner, vela_notebook::value::Dict request,
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree_id, std::string failure);

/// Shows the folder picker and, unless it is cancelled, sends `request` with `local_dir` set to the chosen folder's
/// text (null when it is not valid UTF-8).
platform::reactive::Task<void> download_hosting_path(platform::webview::Desktop* desktop,
    platform::webview::FileDialogRequest dialog, RequestRunner runner, vela_notebook::value::Dict request,
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree_id, std::string failure);

/// Asks `confirmation` and, when the user accepts, sends `request`.
platform::reactive::Task<void> remove_hosting_path(platform::webview::Desktop* desktop,
    extension::message::MessageDialog confirmation, RequestRunner runner, vela_notebook::value::Dict request,
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree_id, std::string failure);

/// The folder picker of downloads, titled in the default locale, starting in `working_dir` when there is one.
[[nodiscard]] platform::webview::FileDialogRequest download_folder_picker(
    std::optional<std::filesystem::path> const& working_dir);

/// Puts `text` on the clipboard as plain text; nothing without a text. A refusal is logged.
void copy_text(vela_notebook::clipboard::Clipboard& clipboard, std::optional<std::string> const& text);

/// Shows and logs an error of the explorer: `failure`, ": " and `error`.
void log_failure(std::string_view failure, std::string_view error);

/// An icon of `Shape` of class "icon" at `width` pixels.
template<typename Shape> platform::reactive::Node icon(std::uint32_t width)
{
    return platform::reactive::component(
        &tarn_ui::icon::SvgIcon<Shape>, tarn_ui::icon::SvgIconProps { .width = width });
}

} // namespace vela_engine::view::explorer::hosting::detail
