#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/message/clear_all.hpp>
#include <vela_engine/service/activity.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/layout/page_export.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/text/utf8.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <utility>

namespace vela_engine::view::layout {

namespace {

    using platform::reactive::Scope;
    using platform::reactive::Signal;
    using platform::reactive::Task;
    using vela_notebook::workspace::Workspace;

    enum class ActivityOrder : std::uint8_t {
        AfterOpening,
        BeforeOpening,
    };

    void log_failure(std::string_view log_target, std::string_view action, std::string_view error)
    {
        TARN_ERROR(log_target, { "message", fmt::format("fail to {}: {}", action, error) });
    }

    // The chosen file of an open or save dialog; none when the user cancelled.
    Task<std::optional<std::filesystem::path>> choose_file(Scope& scope, platform::webview::FileDialogRequest dialog)
    {
        auto answer = platform::webview::use_desktop(scope).choose_files(std::move(dialog));
        auto paths = co_await answer;
        if (paths.empty())
            co_return std::nullopt;
        co_return std::move(paths.front());
    }

    Task<void> record_file_status(Scope& scope, std::filesystem::path file, std::string_view log_target)
    {
        auto record = scope.run_on_worker([context = use_services(scope), file = std::move(file)] {
            return service::activity::record_file_status_activity(
                file, std::nullopt, service::activity::Panel::Main, context);
        });
        auto recorded = co_await record;
        if (recorded.is_error())
            log_failure(log_target, "record an activity", recorded.error().message());
    }

    void open_in_workspace(
        Signal<Workspace> const& workspace, std::filesystem::path const& file, std::string_view log_target)
    {
        vela_notebook::Result<void> opened;
        workspace.update([&](Workspace& current) { opened = current.open_file(file); });
        if (opened.is_error())
            log_failure(log_target, "read the workspace document", opened.error().message());
    }

    Task<void> open_chosen_file(Scope& scope, platform::webview::FileDialogRequest dialog, Signal<Workspace> workspace,
        std::string_view log_target, ActivityOrder order)
    {
        auto chosen = co_await choose_file(scope, std::move(dialog));
        if (!chosen)
            co_return;
        if (order == ActivityOrder::BeforeOpening)
            co_await record_file_status(scope, *chosen, log_target);
        open_in_workspace(workspace, *chosen, log_target);
        if (order == ActivityOrder::AfterOpening)
            co_await record_file_status(scope, *chosen, log_target);
    }

} // namespace

Task<void> open_file_task(
    Scope& scope, platform::webview::FileDialogRequest dialog, Signal<Workspace> workspace, std::string_view log_target)
{
    return open_chosen_file(scope, std::move(dialog), std::move(workspace), log_target, ActivityOrder::AfterOpening);
}

Task<void> menu_open_file_task(
    Scope& scope, platform::webview::FileDialogRequest dialog, Signal<Workspace> workspace, std::string_view log_target)
{
    return open_chosen_file(scope, std::move(dialog), std::move(workspace), log_target, ActivityOrder::BeforeOpening);
}

Task<void> save_file_task(Scope& scope, platform::webview::FileDialogRequest dialog, Signal<Workspace> workspace,
    Signal<extension::file::FolderTreeId> folder_tree, std::string_view log_target)
{
    auto chosen = co_await choose_file(scope, std::move(dialog));
    if (!chosen)
        co_return;
    vela_notebook::Result<void> saved;
    workspace.update(
        [&](Workspace& current) { saved = current.active_notebook().save_as(*chosen, page_export_file_services()); });
    if (saved.is_error())
        log_failure(log_target, "save the workspace document", saved.error().message());
    else
        folder_tree.set(extension::file::FolderTreeId {});
    co_await record_file_status(scope, *chosen, log_target);
}

platform::webview::FileDialogRequest save_dialog_for(
    platform::webview::FileDialogRequest dialog, vela_notebook::notebook::Notebook const& notebook)
{
    auto const& file = notebook.file_path;
    if (file && file->has_parent_path())
        dialog.start_folder = file->parent_path();
    else if (notebook.working_dir)
        dialog.start_folder = *notebook.working_dir;
    if (file && file->has_filename() && platform::base::text::is_valid_utf8(file->filename().native()))
        dialog.suggested_name = file->filename().native();
    return dialog;
}

void clear_active_notebook_or_ask(Scope& scope, Signal<Workspace> workspace)
{
    if (!extension::message::clear_all_asks_first(workspace.peek().active_notebook())) {
        clear_active_notebook(workspace);
        return;
    }
    auto dialog = extension::message::clear_all_dialog(extension::default_locale_translator());
    scope.spawn([&scope, workspace, dialog = std::move(dialog)] {
        return extension::message::confirm_clear_all(
            platform::webview::use_desktop(scope), dialog, [workspace] { clear_active_notebook(workspace); });
    });
}

} // namespace vela_engine::view::layout
