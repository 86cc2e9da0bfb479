/*
 * Carries out the hosting tree's actions: copying a path, downloading and removing. Download and
 * removal first wait for the user's answer and stop if there is none. Both then pass through
 * send_request, which runs the storage call on a worker and either shows the failure or renews the
 * tree id. The coroutines take their arguments by value, so these last across each wait.
 */
#include "view/explorer/hosting/actions.hpp"

#include <vela_engine/extension/message/file_dialogs.hpp>
#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/storage/request.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/uuid.hpp>

#include <platform/reactive/runtime.hpp>
#include <platform/reactive/worker_pool.hpp>

#include <utility>

namespace vela_engine::view::explorer::hosting::detail {

// Gathers what a request needs from the scope up front. The loop and the pool are held by pointer,
// so both must outlive every copy of the runner.
RequestRunner RequestRunner::of(Scope& scope)
{
    return RequestRunner { &scope.loop(), &scope.worker_pool(), use_hosting_services(scope).run_storage };
}

void renew_folder_tree(Signal<extension::file::FolderTreeId> const& folder_tree_id)
{
    // A fresh id differs from the one before, so setting it counts as a change even when nothing
    // else about the tree is different.
    folder_tree_id.set(extension::file::FolderTreeId { tarn_core::uuid::Uuid::now_v7() });
}

void copy_text(vela_notebook::clipboard::Clipboard& clipboard, std::optional<std::string> const& text)
{
    // Without a text the clipboard keeps its contents.
    if (!text)
        return;
    if (auto copied = clipboard.set_text(*text); copied.is_error())
        log_failure("fail to copy path to clipboard", copied.error().message());
}

void log_failure(std::string_view failure, std::string_view error)
{
    std::string message(failure);
    message.append(": ").append(error);
    layout::show_failure(log_target, std::move(message));
}

reactive::Task<bool> send_request(RequestRunner runner, vela_notebook::value::Dict request,
    Signal<extension::file::FolderTreeId> folder_tree_id, std::string failure)
{
    // The closure is mutable because it moves the request out when called, so it can run only
    // once.
    auto call = reactive::run_on_worker(*runner.loop, *runner.pool,
        [run = runner.run, request = std::move(request)]() mutable { return run(std::move(request)); });
    auto outcome = co_await call;
    if (outcome.is_error()) {
        log_failure(failure, outcome.error().message());
        co_return false;
    }
    // Reached only on success; after a failure the tree keeps its id and the caller gets false.
    renew_folder_tree(folder_tree_id);
    co_return true;
}

reactive::Task<void> download_hosting_path(platform::webview::Desktop* desktop,
    platform::webview::FileDialogRequest dialog, RequestRunner runner, vela_notebook::value::Dict request,
    Signal<extension::file::FolderTreeId> folder_tree_id, std::string failure)
{
    auto chosen = desktop->choose_files(std::move(dialog));
    auto const folders = co_await chosen;
    if (folders.empty())
        co_return;
    auto const text = storage_path_text(folders.front());
    // The chosen folder must enter the request before it is moved into send_request. A folder
    // without a text form is passed as nullopt.
    vela_notebook::storage::dict_insert_optional_text(
        request, "local_dir", text ? std::optional<std::string_view>(*text) : std::nullopt);
    co_await send_request(std::move(runner), std::move(request), folder_tree_id, std::move(failure));
}

reactive::Task<void> remove_hosting_path(platform::webview::Desktop* desktop,
    extension::message::MessageDialog confirmation, RequestRunner runner, vela_notebook::value::Dict request,
    Signal<extension::file::FolderTreeId> folder_tree_id, std::string failure)
{
    auto const confirmed = co_await extension::message::show_message(*desktop, std::move(confirmation));
    // Nothing is sent unless the user confirms.
    if (!confirmed)
        co_return;
    co_await send_request(std::move(runner), std::move(request), folder_tree_id, std::move(failure));
}

platform::webview::FileDialogRequest download_folder_picker(std::optional<std::filesystem::path> const& working_dir)
{
    auto dialog = extension::message::download_file_dialog([](std::string_view key) { return localize(key); });
    // Without a working folder the dialog keeps the start folder it was created with.
    if (working_dir)
        dialog.start_folder = *working_dir;
    return dialog;
}

} // namespace vela_engine::view::explorer::hosting::detail
