#include "view/layout/background.hpp"

#include <vela_engine/service/record.hpp>
#include <vela_engine/service/session.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/default_services.hpp>

#include <tarn_ui/application/resolve_path.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace vela_engine::view::layout {

namespace {

    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // Looked up by id, not searched along the order: every result of a run of all cells asks.
    bool holds_cell(Notebook const& notebook, CellId cell_id)
    {
        return notebook.find_cell(cell_id) != nullptr;
    }

    // The notebook a finished cell is recorded against: the auxiliary notebook while the panel shows it and holds
    // the cell, else the first open notebook that holds it; none when no notebook does any more.
    Notebook const* owner_of(Workspace const& workspace, CellId cell_id)
    {
        if (workspace.panel_open && holds_cell(workspace.auxiliary, cell_id))
            return &workspace.auxiliary;
        for (auto const& notebook : workspace.notebooks()) {
            if (holds_cell(notebook, cell_id))
                return &notebook;
        }
        return nullptr;
    }

    // What a record of the cell reads of its notebook: the cell, its output and where the notebook comes from; none
    // for a cell whose runs are not recorded. A copy of the whole notebook for every result would cost a run of all
    // cells the square of their number.
    std::optional<Notebook> record_source(Notebook const& owner, CellId cell_id)
    {
        auto const cell = owner.cells().find(cell_id);
        if (cell == owner.cells().end() || !service::record::is_recorded_input(cell->second.input))
            return std::nullopt;
        Notebook source;
        source.file_path = owner.file_path;
        source.document_url = owner.document_url;
        auto const output = owner.outputs().find(cell_id);
        source.add_cell(
            cell_id, cell->second, output == owner.outputs().end() ? std::nullopt : std::optional(output->second));
        return source;
    }

    // The worker calls are built as named values before `co_await`: g++ 12 mishandles lambdas that capture the
    // coroutine's parameters inside a co_await expression (the moved-from parameter is destroyed twice).
    reactive::Task<void> record_session_once(extension::timer::Timer timer, service::Context services, Runners runners)
    {
        auto record = [reading = timer.reading(), services] {
            return service::session::record_session(service::session::device_identifier(), reading, services);
        };
        auto recorded = co_await reactive::run_on_worker(*runners.loop, *runners.pool, std::move(record));
        if (recorded.is_error())
            show_failure_once(layout_target, "session", "fail to record session data: " + recorded.error().to_string());
    }

} // namespace

reactive::Task<bool> record_session_data(
    Signal<extension::timer::Timer> timer, service::Context services, Runners runners)
{
    auto reading = timer.get();
    co_await record_session_once(std::move(reading), services, runners);
    co_return true;
}

void follow_window_status(platform::webview::WindowStatus const& before, platform::webview::WindowStatus const& after,
    Signal<extension::timer::Timer> const& timer, std::function<void(tarn_ui::ThemeMode)> const& switch_theme,
    extension::timer::Instant now)
{
    if (after.focused != before.focused) {
        timer.update([&](extension::timer::Timer& running) {
            if (after.focused)
                running.focus_gained(now);
            else
                running.focus_lost(now);
        });
    }
    if (after.dark != before.dark)
        switch_theme(after.dark ? tarn_ui::ThemeMode::Dark : tarn_ui::ThemeMode::Light);
}

namespace {

    // Backups are numbered as they are taken on the UI thread; a worker writes one only when no later one has been
    // written, so that a backup that waited for its worker never replaces a newer one.
    std::atomic<std::uint64_t> g_backups_taken { 0 };
    std::mutex g_backup_writing;
    std::uint64_t g_backup_written = 0;

    void show_backup_failures(std::vector<std::string> const& failures)
    {
        for (auto const& failure : failures)
            show_failure_once(layout_target, "backup", "fail to backup unsaved notebooks: " + failure);
    }

} // namespace

NotebookBackups take_backups(Workspace const& workspace)
{
    NotebookBackups backups;
    backups.order = ++g_backups_taken;
    for (auto const& notebook : workspace.notebooks()) {
        if (notebook.has(NotebookFlag::Modified))
            backups.notebooks.push_back(notebook);
    }
    return backups;
}

std::vector<std::string> write_backups(NotebookBackups const& backups)
{
    std::lock_guard lock(g_backup_writing);
    if (backups.order < g_backup_written)
        return {};
    g_backup_written = backups.order;
    // Every notebook gets its chance: one that cannot be backed up (no working folder, a full disk) must not cost
    // the others their backups.
    auto const services = vela_notebook::notebook::default_file_services();
    std::vector<std::string> failures;
    for (auto const& notebook : backups.notebooks) {
        if (auto saved = notebook.save_temp(services); saved.is_error())
            failures.push_back(saved.error().to_string());
    }
    return failures;
}

void drop_backups_taken()
{
    std::lock_guard lock(g_backup_writing);
    g_backup_written = ++g_backups_taken;
}

void back_up_modified_notebooks(Workspace const& workspace)
{
    show_backup_failures(write_backups(take_backups(workspace)));
}

reactive::Task<bool> keep_backups(Signal<Workspace> workspace, Runners runners)
{
    // Subscribes only: a copy of the workspace here cost a copy of every open cell at every write, ahead of the
    // renders of the same flush.
    (void)workspace.read();
    co_await reactive::sleep_for(*runners.loop, backup_delay);
    // The UI thread copies the modified notebooks alone; turning them into text and writing them is a worker's.
    auto backups = take_backups(workspace.peek());
    if (backups.notebooks.empty())
        co_return true;
    auto write = [backups = std::move(backups)] { return write_backups(backups); };
    auto const failures = co_await reactive::run_on_worker(*runners.loop, *runners.pool, std::move(write));
    show_backup_failures(failures);
    co_return true;
}

reactive::Task<void> close_sequence(Signal<Workspace> workspace, Signal<extension::timer::Timer> timer,
    extension::timer::Instant now, service::Context services, vela_notebook::cell::EvaluationService* evaluations,
    Runners runners)
{
    // The backups are written before anything else, on the UI thread, so that they exist when the window goes.
    back_up_modified_notebooks(workspace.peek());
    // The final record is awaited here rather than left to the session resource, so that the window waits for it.
    timer.update_silently([&](extension::timer::Timer& running) { running.close_requested(now); });
    auto final_reading = timer.peek();
    co_await record_session_once(std::move(final_reading), services, runners);
    if (evaluations) {
        // Stopping joins the runs' threads; a run that does not stop is cut off by the close bound.
        auto stop = [evaluations] {
            evaluations->shutdown();
            return true;
        };
        co_await reactive::run_on_worker(*runners.loop, *runners.pool, std::move(stop));
    }
}

std::optional<std::filesystem::path> user_documents_dir()
{
    auto home = tarn_ui::application::home_dir();
    if (!home)
        return std::nullopt;
    auto documents = *home / "Documents";
    std::error_code error;
    if (!std::filesystem::is_directory(documents, error))
        return std::nullopt;
    return documents;
}

void apply_last_working_dir(Signal<Workspace> const& workspace, extension::session::LastSession const* last_session,
    std::optional<std::filesystem::path> const& documents_dir)
{
    if (!last_session)
        return;
    auto folder = last_session->working_dir ? last_session->working_dir : documents_dir;
    if (!folder)
        return;
    workspace.update([&](Workspace& open) { open.active_notebook().set_working_dir(*folder); });
}

namespace {

    // A notebook still marked as evaluating although its runs are over: in-place runs mark it and queue nothing, so
    // only a drain clears the mark.
    bool marked_but_settled(Workspace const& workspace)
    {
        auto const stale = [](Notebook const& notebook) {
            return notebook.has(NotebookFlag::Evaluating) && notebook.runs_settled();
        };
        return std::any_of(workspace.notebooks().begin(), workspace.notebooks().end(), stale)
            || stale(workspace.auxiliary);
    }

} // namespace

bool CellMessagePoll::more_follow() const
{
    // Once every run left has its place, the results still to come are the burst's last: each is shown as it comes
    // instead of with the last of them, and the view's last cells, whose runs start last, show as soon as they end.
    return evaluations && evaluations->waiting_count() > 0;
}

bool CellMessagePoll::drain()
{
    if (!evaluating.peek())
        return false;
    if (!evaluations->wait_for_results(std::chrono::milliseconds(0)) && !marked_but_settled(workspace.peek()))
        return false;
    // Counted before the drain: the drain may start the next cell of a chain, which is not more of the same burst.
    bool const more = more_follow();
    std::vector<CellId> finished;
    workspace.update([&](Workspace& open) { finished = open.drain_cell_messages(*evaluations); });
    unrecorded.insert(unrecorded.end(), finished.begin(), finished.end());
    return more && !finished.empty();
}

void restore_unsaved_work(Signal<Workspace> const& workspace, std::filesystem::path const& file)
{
    vela_notebook::Result<bool> restored = false;
    workspace.update([&](Workspace& open) {
        for (std::size_t index = 0; auto* notebook = open.notebook_at(index); ++index) {
            if (notebook->file_path == file) {
                restored = notebook->restore_backup(vela_notebook::notebook::default_file_services());
                return;
            }
        }
    });
    if (restored.is_error())
        show_failure(layout_target,
            "fail to restore the unsaved work of " + file.filename().string() + ": " + restored.error().to_string(),
            file);
}

reactive::Task<void> restore_untitled_work(
    Signal<Workspace> workspace, std::vector<std::filesystem::path> folders, Runners runners)
{
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    auto read = [folders = std::move(folders)] {
        std::vector<vela_notebook::notebook::UntitledBackup> found;
        auto const services = vela_notebook::notebook::default_file_services();
        for (auto const& folder : folders) {
            for (auto& backup : vela_notebook::notebook::read_untitled_backups(folder, services))
                found.push_back(std::move(backup));
        }
        return found;
    };
    auto found = co_await reactive::run_on_worker(*runners.loop, *runners.pool, std::move(read));
    for (auto& backup : found) {
        if (backup.notebook.is_error()) {
            show_failure(layout_target,
                "fail to restore the unsaved work of " + backup.path.filename().string() + ": "
                    + backup.notebook.error().to_string(),
                backup.path);
            continue;
        }
        auto const& open_ones = workspace.peek().notebooks();
        if (std::any_of(open_ones.begin(), open_ones.end(),
                [&](Notebook const& each) { return each.notebook_id == backup.notebook.value().notebook_id; }))
            continue;
        workspace.update([&](Workspace& open) {
            auto notebook = backup.notebook.release_value();
            auto& active = open.active_notebook();
            if (!active.file_path && !active.document_url && active.cell_order().empty()
                && !active.has(NotebookFlag::Modified)) {
                // What the user typed into the new input meanwhile stays.
                notebook.input_text = std::move(active.input_text);
                active = std::move(notebook);
                return;
            }
            // The notebook the user is working in stays in front; the work given back waits in its own tab.
            auto const working = open.active();
            open.add_notebook(std::move(notebook));
            open.set_active(working);
        });
    }
}

reactive::Task<void> poll_cell_messages(std::shared_ptr<CellMessagePoll> poll,
    std::optional<extension::session::LastSession> last_session, tarn_core::uuid::Uuid session_id,
    service::Context services, Runners runners)
{
    // The folder the start gave the notebook, before a reopened file gives it its own.
    auto const working_dir = poll->workspace.peek().active_notebook().working_dir;
    if (last_session) {
        // One after another, each read on a worker: the window answers while the session comes back. A notebook
        // whose backup is newer comes back as it was left.
        Opening const opening { poll->workspace, runners.loop, runners.pool, layout_target };
        for (auto const& file : last_session->files) {
            if (co_await open_in_workspace(opening, file))
                restore_unsaved_work(poll->workspace, file);
        }
        for (auto const& url : last_session->documents)
            co_await open_document_in_workspace(opening, url);
    }
    std::vector<std::filesystem::path> folders;
    if (working_dir)
        folders.push_back(*working_dir);
    if (last_session) {
        for (auto const& file : last_session->files)
            folders.push_back(file.parent_path());
    }
    co_await restore_untitled_work(poll->workspace, std::move(folders), runners);

    for (;;) {
        if (!poll->held)
            (void)poll->drain();
        // One record after another, each from a copy of its notebook: views may change the workspace meanwhile.
        while (!poll->unrecorded.empty()) {
            auto const cell_id = poll->unrecorded.front();
            poll->unrecorded.pop_front();
            auto const* owner = owner_of(poll->workspace.peek(), cell_id);
            auto source = owner ? record_source(*owner, cell_id) : std::nullopt;
            if (!source)
                continue;
            auto record = [session_id, cell_id, notebook = std::move(*source), services] {
                return service::record::save_cell_record(session_id, cell_id, notebook, services);
            };
            auto recorded = co_await reactive::run_on_worker(*runners.loop, *runners.pool, std::move(record));
            if (recorded.is_error())
                TARN_ERROR(layout_target,
                    { "message",
                        "fail to record cell `" + cell_id.to_string() + "`: " + recorded.error().to_string() });
        }
        co_await reactive::sleep_for(*runners.loop, cell_message_poll_interval);
    }
}

} // namespace vela_engine::view::layout
