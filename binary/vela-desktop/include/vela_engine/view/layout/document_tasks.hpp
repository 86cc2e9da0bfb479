#pragma once

#include <vela_engine/extension/file/folder_tree_id.hpp>
#include <vela_engine/service/context.hpp>

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>
#include <platform/reactive/ui_loop.hpp>
#include <platform/reactive/worker_pool.hpp>
#include <platform/webview/desktop.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::layout {

/// Where an opening reads (a worker of `pool`, resuming on `loop`), what it mounts into and where its failure goes.
struct Opening {
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace;
    platform::reactive::UiLoop* loop = nullptr;
    platform::reactive::WorkerPool* pool = nullptr;
    std::string_view log_target;
};

/// The opening of `workspace` from the loop and worker pool of `scope`.
[[nodiscard]] Opening opening_of(platform::reactive::Scope& scope,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace, std::string_view log_target);

/// How long after a notebook is mounted its first run is made ready on a worker (the SQL engine's library loaded and
/// an engine opened where the notebook holds SQL cells, the output sanitiser's parser loaded): the notebook's first
/// screen is painted by then. Mapping the SQL engine's library into the process while the first screen is built held
/// that paint up by tens of milliseconds.
inline constexpr std::chrono::milliseconds sql_engine_delay { 250 };

/// Opens `file` as `Workspace::open_file` does, with the file read and parsed on a worker: the UI thread only mounts
/// what was read (`Workspace::finish_open`), and a file already open is switched to without reading. A failure is
/// shown (`show_failure`, naming the file) and logged as "fail to read `<file>`: <error>". True when the file is open
/// afterwards. `sql_engine_delay` later, its first run is made ready: the output sanitiser's parser loaded, and for a
/// notebook that holds SQL cells an SQL engine opened.
platform::reactive::Task<bool> open_in_workspace(Opening opening, std::filesystem::path file);

/// Reads `file` into the auxiliary panel's notebook with `read`, the file read and parsed on a worker into a copy of
/// the notebook as it stands then: the UI thread only puts the copy in place once it is read. On failure the
/// notebook is unchanged and the reader's error comes back.
platform::reactive::Task<vela_notebook::Result<void>> read_into_auxiliary(Opening opening, std::filesystem::path file,
    vela_notebook::workspace::FileReader read = vela_notebook::workspace::read_file_into);

/// As `open_in_workspace`, for an address (`Workspace::open_document`); a failure is "fail to import `<url>`: <error>".
platform::reactive::Task<bool> open_document_in_workspace(Opening opening, std::string url);

/// Shows the open-file dialog; for a chosen file, opens it in the workspace (`open_in_workspace`), then records it
/// as the main panel's active file, also when the opening failed. Failures are logged under `log_target` (the
/// opening's also shown, "fail to record an activity: " only logged); a cancelled dialog changes nothing.
platform::reactive::Task<void> open_file_task(platform::reactive::Scope& scope,
    platform::webview::FileDialogRequest dialog,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace, std::string_view log_target);

/// `open_file_task` of the menu command: the activity is recorded before the file is opened.
platform::reactive::Task<void> menu_open_file_task(platform::reactive::Scope& scope,
    platform::webview::FileDialogRequest dialog,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace, std::string_view log_target);

/// Shows the save-file dialog; for a chosen path, writes the notebook active then with `Notebook::save_as` and, on
/// success, renews the folder-tree id; then records the file as the main panel's active file, also when the save
/// failed. Failures are logged under `log_target` ("fail to save the workspace document: ", "fail to record an
/// activity: "); a cancelled dialog changes nothing.
platform::reactive::Task<void> save_file_task(platform::reactive::Scope& scope,
    platform::webview::FileDialogRequest dialog,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree, std::string_view log_target);

/// Records `file`, just written by a save without a dialog (Ctrl+S, the menu's save), in `services` as the main
/// panel's active file, so that the next start opens it again; a failure is logged under `log_target` ("fail to
/// record an activity: ").
platform::reactive::Task<void> record_saved_file_task(platform::reactive::Scope& scope, service::Context services,
    std::filesystem::path file, std::string_view log_target);

/// The save dialog for `notebook`: `dialog` starting in the folder of its file, else in its working folder, and
/// proposing its file's name when that is valid UTF-8.
[[nodiscard]] platform::webview::FileDialogRequest save_dialog_for(
    platform::webview::FileDialogRequest dialog, vela_notebook::notebook::Notebook const& notebook);

/// Clears the active notebook at once, unless it has cells and unsaved changes or a run under way: then asks first
/// (`dialog`, in a task of `scope`) and, on OK, clears the notebook that is active when the user answers.
void clear_active_notebook_or_ask(
    platform::reactive::Scope& scope, platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace);

} // namespace vela_engine::view::layout
