/*
 * Runs the layout's opening, importing, saving and clearing of notebooks, mostly as coroutine
 * tasks. An opening is prepared from a peek at the workspace, and a notebook that already holds
 * the file or address is simply made active. Otherwise a worker reads into the prepared notebook,
 * and mount_read puts the result into the workspace signal back on the UI thread. The worker gets
 * its own data by move or copy and does not touch the signal. Failures of the work itself are
 * shown to the user or returned, while a failed activity record is only logged.
 */
#include "vela_engine/view/layout/document_tasks.hpp"

#include "view/layout/background.hpp"

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/message/clear_all.hpp>
#include <vela_engine/service/activity.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/layout/page_export.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/sql/evaluator.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/html/sanitize.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

namespace vela_engine::view::layout {

namespace {

    using vela_notebook::workspace::Workspace;

    // Says on which side of the opening the activity is recorded. The result of the opening is not
    // consulted, so a file that could not be read is recorded too.
    enum class ActivityOrder : std::uint8_t {
        AfterOpening,
        BeforeOpening,
    };

    // For failures that the user is not shown; report_failure is the counterpart that shows a
    // notice.
    void log_failure(std::string_view log_target, std::string_view action, std::string_view error)
    {
        TARN_ERROR(log_target, { "message", fmt::format("fail to {}: {}", action, error) });
    }

    // The chosen file of an open or save dialog; none when the user cancelled.
    reactive::Task<std::optional<std::filesystem::path>> choose_file(
        Scope& scope, platform::webview::FileDialogRequest dialog)
    {
        auto answer = platform::webview::use_desktop(scope).choose_files(std::move(dialog));
        auto paths = co_await answer;
        if (paths.empty())
            co_return std::nullopt;
        // Only the first path counts, even if the dialog were to return several.
        co_return std::move(paths.front());
    }

    // The file is taken by value and lives in the coroutine's frame across the wait. The scope and
    // the text behind log_target are only referred to, so they must outlive the task.
    reactive::Task<void> record_file_status(Scope& scope, std::filesystem::path file, std::string_view log_target)
    {
        // The services are looked up and copied as the lambda is made, on the calling thread, so
        // the worker never uses the scope.
        auto record = scope.run_on_worker([context = use_services(scope), file = std::move(file)] {
            return service::activity::record_file_status_activity(
                file, std::nullopt, service::activity::Panel::Main, context);
        });
        auto recorded = co_await record;
        if (recorded.is_error())
            log_failure(log_target, "record an activity", recorded.error().message());
    }

    void report_failure(Opening const& opening, std::string_view action, std::string_view error,
        std::optional<std::filesystem::path> file = std::nullopt)
    {
        show_failure(opening.log_target, fmt::format("fail to {}: {}", action, error), std::move(file));
    }

    // What a worker read for an opening.
    struct ReadOpening {
        // When this is an error, the prepared part is still needed: mount_read takes the path for
        // the notice from it.
        vela_notebook::Result<void> read;
        vela_notebook::workspace::PreparedOpen prepared;
        // Whether what was read holds an SQL cell.
        bool holds_sql = false;
    };

    // A table, as most outputs hold: its parse goes through the parser's table states too.
    constexpr std::string_view warm_up_fragment = "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr>"
                                                  "</tbody></table><p>1</p>";

    bool holds_sql_cell(vela_notebook::notebook::Notebook const& notebook)
    {
        // Stops at the first SQL cell found; a notebook without cells gives false.
        return std::any_of(notebook.cells().begin(), notebook.cells().end(),
            [](auto const& entry) { return entry.second.input.template get_if<vela_notebook::cell::SqlInput>(); });
    }

    ReadOpening read_opening(vela_notebook::Result<void> read, vela_notebook::workspace::PreparedOpen prepared)
    {
        // Worked out before the notebook is moved into the result, and on the worker, so that the
        // UI thread does not walk the cells. A failed read counts as holding no SQL.
        bool const holds_sql = !read.is_error() && holds_sql_cell(prepared.notebook);
        return ReadOpening { std::move(read), std::move(prepared), holds_sql };
    }

    // The second half of an opening, on the UI thread: mounts what was read, or shows why it could not be read.
    bool mount_read(Opening const& opening, ReadOpening done, std::string_view action)
    {
        if (done.read.is_error()) {
            // The path goes with the notice only for a file; for a document with an address there
            // is no file to name.
            report_failure(opening, action, done.read.error().message(),
                done.prepared.url ? std::nullopt : std::optional(done.prepared.path));
            return false;
        }
        // The prepared notebook is moved away here. The SQL flag is a separate member, so it can
        // still be read for the timer below.
        opening.workspace.update([&](Workspace& current) { current.finish_open(std::move(done.prepared)); });
        // Loading the SQL engine's library is most of a first SQL run's time: it is loaded while the user reads the
        // notebook, once its first screen is painted, and the first run finds an engine open. A failure is the run's
        // to tell, once it needs the engine. The first outputs that show pass the sanitiser, whose HTML parser is
        // loaded at its first parse: a parse here loads it, and the outputs of the first run do not wait on the UI
        // thread for the loader (and the parser's first pages) as they show. The loop runs its timers only while the
        // window's workers are there.
        (void)opening.loop->start_timer(sql_engine_delay, [pool = opening.pool, holds_sql = done.holds_sql] {
            // The timer only hands the work on: parsing and library loading run on a pool thread
            // and not in the loop. The callback keeps the pool pointer and the flag, nothing of
            // the opening itself.
            pool->submit([holds_sql] {
                // The parse first: it takes a moment, the engine's library many.
                (void)platform::html::sanitize(warm_up_fragment);
                if (holds_sql)
                    (void)vela_notebook::sql::warm_sql_engine();
            });
        });
        return true;
    }

    // Makes the notebook that holds the file or address active; false when there is none.
    bool switch_to_holder(Opening const& opening, vela_notebook::workspace::PreparedOpen const& prepared)
    {
        // No position means that no open notebook holds the file or address, and the caller goes
        // on to read it.
        if (!prepared.open_at)
            return false;
        // Writing the signal only for a real switch spares its readers an update when the notebook
        // is already active.
        if (opening.workspace.peek().active() != *prepared.open_at)
            opening.workspace.update([&](Workspace& current) { current.set_active(*prepared.open_at); });
        return true;
    }

    reactive::Task<void> open_chosen_file(Scope& scope, platform::webview::FileDialogRequest dialog,
        Signal<Workspace> workspace, std::string_view log_target, ActivityOrder order)
    {
        auto chosen = co_await choose_file(scope, std::move(dialog));
        if (!chosen)
            co_return;
        // With this order the opening starts only after the record has finished, whether or not it
        // succeeded.
        if (order == ActivityOrder::BeforeOpening)
            co_await record_file_status(scope, *chosen, log_target);
        co_await open_in_workspace(opening_of(scope, workspace, log_target), *chosen);
        if (order == ActivityOrder::AfterOpening)
            co_await record_file_status(scope, *chosen, log_target);
    }

} // namespace

// Gathers what an opening needs, so that the tasks taking an Opening do without a scope. The loop
// and pool are plain pointers and must outlive every task that holds them.
Opening opening_of(Scope& scope, Signal<Workspace> workspace, std::string_view log_target)
{
    return Opening { std::move(workspace), &scope.loop(), &scope.worker_pool(), log_target };
}

// Gives true when the file ends up in the active notebook, whether it was read now or was already
// open, and false when reading failed.
reactive::Task<bool> open_in_workspace(Opening opening, std::filesystem::path file)
{
    auto prepared = opening.workspace.peek().prepare_open_file(file);
    if (switch_to_holder(opening, prepared))
        co_return true;
    // The lambda is mutable because it owns the prepared notebook, fills it and then moves it out.
    // The file itself is not moved in, as the failure text below still needs its name.
    auto read = reactive::run_on_worker(*opening.loop, *opening.pool, [prepared = std::move(prepared)]() mutable {
        auto read = vela_notebook::workspace::read_file_into(prepared.notebook, prepared.path);
        return read_opening(std::move(read), std::move(prepared));
    });
    auto done = co_await read;
    co_return mount_read(opening, std::move(done), fmt::format("read `{}`", file.string()));
}

// Reads into a copy of the auxiliary notebook, which replaces the one in the workspace only on
// success. After a failed read the workspace is as it was, and the error goes back to the caller
// without a notice.
reactive::Task<vela_notebook::Result<void>> read_into_auxiliary(
    Opening opening, std::filesystem::path file, vela_notebook::workspace::FileReader read)
{
    struct ReadAuxiliary {
        vela_notebook::Result<void> read;
        vela_notebook::notebook::Notebook notebook;
    };
    // The copy is taken as the lambda is made, before the worker starts. The given reader runs on
    // the worker, so it must not rely on the UI thread.
    auto reading = reactive::run_on_worker(*opening.loop, *opening.pool,
        [notebook = opening.workspace.peek().auxiliary, file = std::move(file), read = std::move(read)]() mutable {
            auto done = read(notebook, file);
            return ReadAuxiliary { std::move(done), std::move(notebook) };
        });
    auto done = co_await reading;
    if (done.read.is_error())
        co_return std::move(done.read);
    opening.workspace.update([&](Workspace& current) { current.auxiliary = std::move(done.notebook); });
    co_return vela_notebook::Result<void> {};
}

// Unlike a file, an address can be refused while it is being prepared; that is reported before any
// worker starts.
reactive::Task<bool> open_document_in_workspace(Opening opening, std::string url)
{
    auto const action = fmt::format("import `{}`", url);
    auto prepared = opening.workspace.peek().prepare_open_document(url);
    if (prepared.is_error()) {
        report_failure(opening, action, prepared.error().message());
        co_return false;
    }
    // Only looks at the prepared value, which is released into the worker's lambda further down if
    // no notebook holds the address.
    if (switch_to_holder(opening, prepared.value()))
        co_return true;
    // The address is copied into the lambda, so the worker does not refer to this coroutine's own
    // string.
    auto read
        = reactive::run_on_worker(*opening.loop, *opening.pool, [prepared = prepared.release_value(), url]() mutable {
              auto read = vela_notebook::workspace::read_document_into(prepared.notebook, url);
              return read_opening(std::move(read), std::move(prepared));
          });
    auto done = co_await read;
    co_return mount_read(opening, std::move(done), action);
}

reactive::Task<void> open_file_task(
    Scope& scope, platform::webview::FileDialogRequest dialog, Signal<Workspace> workspace, std::string_view log_target)
{
    // Not a coroutine itself: it passes on the task of the shared routine, which owns the moved
    // dialog and workspace.
    return open_chosen_file(scope, std::move(dialog), std::move(workspace), log_target, ActivityOrder::AfterOpening);
}

reactive::Task<void> menu_open_file_task(
    Scope& scope, platform::webview::FileDialogRequest dialog, Signal<Workspace> workspace, std::string_view log_target)
{
    return open_chosen_file(scope, std::move(dialog), std::move(workspace), log_target, ActivityOrder::BeforeOpening);
}

// Saves on the calling thread, inside the workspace update, and not on a worker. A cancelled
// dialog ends the task before anything is saved or recorded.
reactive::Task<void> save_file_task(Scope& scope, platform::webview::FileDialogRequest dialog,
    Signal<Workspace> workspace, Signal<extension::file::FolderTreeId> folder_tree, std::string_view log_target)
{
    auto chosen = co_await choose_file(scope, std::move(dialog));
    if (!chosen)
        co_return;
    vela_notebook::Result<void> saved;
    // A save removes the notebook's backup.
    drop_backups_taken();
    // The save needs a mutable notebook, hence an update; its result is carried out through the
    // captured variable.
    workspace.update(
        [&](Workspace& current) { saved = current.active_notebook().save_as(*chosen, page_export_file_services()); });
    if (saved.is_error())
        show_failure(
            log_target, fmt::format("fail to save the workspace document: {}", saved.error().message()), *chosen);
    else
        folder_tree.set(extension::file::FolderTreeId {});
    // Reached after a failed save as well, so the activity is recorded either way.
    co_await record_file_status(scope, *chosen, log_target);
}

// Takes the services as a value instead of looking them up in the scope, and copies them into the
// worker's lambda.
reactive::Task<void> record_saved_file_task(
    Scope& scope, service::Context services, std::filesystem::path file, std::string_view log_target)
{
    auto record = scope.run_on_worker([services, file = std::move(file)] {
        return service::activity::record_file_status_activity(
            file, std::nullopt, service::activity::Panel::Main, services);
    });
    auto recorded = co_await record;
    if (recorded.is_error())
        log_failure(log_target, "record an activity", recorded.error().message());
}

// Fills in the dialog from the notebook: "/a/b/notes.txt" gives the folder "/a/b" and the name
// "notes.txt". Without a file folder the working directory serves, and without either the dialog
// keeps the folder it came with.
platform::webview::FileDialogRequest save_dialog_for(
    platform::webview::FileDialogRequest dialog, vela_notebook::notebook::Notebook const& notebook)
{
    auto const& file = notebook.file_path;
    if (file && file->has_parent_path())
        dialog.start_folder = file->parent_path();
    else if (notebook.working_dir)
        dialog.start_folder = *notebook.working_dir;
    // A file name can hold bytes that are not UTF-8; such a name is not suggested, and the dialog
    // keeps its own.
    if (file && file->has_filename() && platform::base::text::is_valid_utf8(file->filename().native()))
        dialog.suggested_name = file->filename().native();
    return dialog;
}

// Clears at once when no question is called for; otherwise the clearing waits in a spawned task
// for the user's answer.
void clear_active_notebook_or_ask(Scope& scope, Signal<Workspace> workspace)
{
    if (!extension::message::clear_all_asks_first(workspace.peek().active_notebook())) {
        clear_active_notebook(workspace);
        return;
    }
    auto dialog = extension::message::clear_all_dialog(extension::default_locale_translator());
    // The task outlives this call, so it owns the dialog and a copy of the signal; the scope is
    // held by reference and must still exist when the task runs.
    scope.spawn([&scope, workspace, dialog = std::move(dialog)] {
        // The callback receives the workspace and not a notebook, so the active one is determined
        // when the user confirms.
        return extension::message::confirm_clear_all(
            platform::webview::use_desktop(scope), dialog, [workspace] { clear_active_notebook(workspace); });
    });
}

} // namespace vela_engine::view::layout
