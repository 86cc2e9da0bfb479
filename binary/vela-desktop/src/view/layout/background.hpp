#pragma once

// The layout's work besides rendering: the usage session's records, the window's focus and theme, the close
// sequence, the working folder at mount and the cell-message polling.

#include <vela_engine/extension/session.hpp>
#include <vela_engine/extension/timer/timer.hpp>
#include <vela_engine/service/context.hpp>

#include <vela_notebook/workspace.hpp>

#include <tarn_ui/theme.hpp>

#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>
#include <platform/reactive/ui_loop.hpp>
#include <platform/reactive/worker_pool.hpp>
#include <platform/webview/desktop.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_engine::view::layout {

/// Where the layout's tasks send blocking work.
struct Runners {
    platform::reactive::UiLoop* loop = nullptr;
    platform::reactive::WorkerPool* pool = nullptr;
};

/// The pause between two polls of the cell messages.
inline constexpr std::chrono::milliseconds cell_message_poll_interval { 200 };

/// One run of the session resource: records the timer's values (read first, which subscribes the resource) as the
/// run's session row; a failure is logged ("fail to record session data: ...") and shown the first time.
platform::reactive::Task<bool> record_session_data(
    platform::reactive::Signal<extension::timer::Timer> timer, service::Context services, Runners runners);

/// Applies a change of the window's status: focus gained or lost moves the timer, a theme change calls
/// `switch_theme` with the new mode. Nothing happens for the other fields.
void follow_window_status(platform::webview::WindowStatus const& before, platform::webview::WindowStatus const& after,
    platform::reactive::Signal<extension::timer::Timer> const& timer,
    std::function<void(tarn_ui::ThemeMode)> const& switch_theme, extension::timer::Instant now);

/// Copies of the modified open notebooks, to be written as their backups, numbered in the order they were taken.
struct NotebookBackups {
    std::uint64_t order = 0;
    std::vector<vela_notebook::notebook::Notebook> notebooks;
};

/// The backups of the workspace's modified notebooks as they stand now. On the UI thread.
[[nodiscard]] NotebookBackups take_backups(vela_notebook::workspace::Workspace const& workspace);

/// Writes each notebook of `backups` into its working folder's temporary folder, on any thread, one writing at a
/// time; nothing when backups taken later have been written already. Each notebook is tried; the errors of those
/// that could not be written come back.
[[nodiscard]] std::vector<std::string> write_backups(NotebookBackups const& backups);

/// Drops every backup taken so far: none of them is written any more, and a write under way ends first. Called on the
/// UI thread before the backups of work that is discarded or saved are removed, so that a backup that waited for its
/// worker never brings them back.
void drop_backups_taken();

/// Writes a backup of every modified open notebook on the calling thread (`take_backups`, `write_backups`); a
/// failure is logged ("fail to backup unsaved notebooks: ...") and shown the first time, and the others are still
/// backed up. On the UI thread only.
void back_up_modified_notebooks(vela_notebook::workspace::Workspace const& workspace);

/// How long the open notebooks stay unchanged before their backups are written again.
inline constexpr std::chrono::milliseconds backup_delay { 1500 };

/// One run of the backup resource: reads the workspace (which subscribes the resource, so every change starts it
/// again and the previous run is dropped), waits `backup_delay`, then takes the modified notebooks' backups and has a
/// worker write them; their failures are shown as `back_up_modified_notebooks` shows them. Work is kept so even when
/// the application ends without closing its window.
platform::reactive::Task<bool> keep_backups(
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace, Runners runners);

/// What the window does when it is asked to close: backs up the modified notebooks, banks the timer and records the
/// final session row, then stops the cell runs. The desktop bounds how long the window waits for it.
platform::reactive::Task<void> close_sequence(platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    platform::reactive::Signal<extension::timer::Timer> timer, extension::timer::Instant now, service::Context services,
    vela_notebook::cell::EvaluationService* evaluations, Runners runners);

/// Gives the active notebook the last session's working folder, or `documents_dir` when none was recorded; nothing
/// before the start-up job has stored its data, or when neither folder is known.
void apply_last_working_dir(platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    extension::session::LastSession const* last_session, std::optional<std::filesystem::path> const& documents_dir);

/// The user's "Documents" folder when it exists.
[[nodiscard]] std::optional<std::filesystem::path> user_documents_dir();

/// The cell messages of the polling task: drained (on the UI thread) whenever a run is under way, and the finished
/// cells waiting to be recorded, in the order they were drained.
struct CellMessagePoll {
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace;
    platform::reactive::Memo<bool> evaluating;
    vela_notebook::cell::EvaluationService* evaluations = nullptr;
    std::deque<vela_notebook::notebook::CellId> unrecorded;
    /// While the pacer holds its drains for a frame: the poll's pass then leaves the results to the drain at the end
    /// of the pause, which takes them with those that come meanwhile in one write.
    bool held = false;

    /// Applies the waiting messages when a run is under way, all in one write of the workspace, and queues the cells
    /// that received output. True when it applied some while runs waited for their place: more results are on their
    /// way, and the next drain may wait to take them together (`ResultsPacer`).
    bool drain();
    /// Whether runs wait for their place: more results of the burst come soon, whatever the window does.
    [[nodiscard]] bool more_follow() const;
};

/// Takes the open notebook of `file` back from its backup copy when that is newer (`Notebook::restore_backup`): the
/// work left unsaved at the last close. A copy that cannot be read is shown as a failure naming the file.
void restore_unsaved_work(platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    std::filesystem::path const& file);

/// Opens the notebooks never saved whose backups lie in `folders` (`read_untitled_backups`, read on a worker), each
/// as it was left: the start's empty notebook takes the first, the others come after the open ones; one already open
/// is left as it is. A copy that cannot be read is shown as a failure naming it.
platform::reactive::Task<void> restore_untitled_work(
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    std::vector<std::filesystem::path> folders, Runners runners);

/// The polling task: reopens the last session's files, each with its unsaved work (`restore_unsaved_work`), then its
/// documents (each read on a worker, each failure shown and logged, see `open_in_workspace`), then the notebooks
/// never saved that were backed up in the working folder or the folders of those files (`restore_untitled_work`),
/// then for the life
/// of the layout drains the cell messages while a run is under way (unless the pacer holds its drains: see
/// `CellMessagePoll::held`) and records each finished cell under `session_id` (a failure logged with the cell's id),
/// pausing `cell_message_poll_interval` between passes.
platform::reactive::Task<void> poll_cell_messages(std::shared_ptr<CellMessagePoll> poll,
    std::optional<extension::session::LastSession> last_session, tarn_core::uuid::Uuid session_id,
    service::Context services, Runners runners);

} // namespace vela_engine::view::layout
