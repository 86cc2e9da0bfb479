#pragma once

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_core/uuid.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::view::layout::tab {

/// Where a tab's notebook comes from, as its location icon shows it.
enum class TabLocation : std::uint8_t {
    /// No file path, or no working folder to compare it with: no icon.
    Unknown,
    /// Read from a document address (folder-up).
    Document,
    /// A file directly in the working folder (folder-check).
    WorkingFolder,
    /// A file directly in the working folder that a task names (folder-kanban).
    TaskFile,
    /// The file or one of its folders is hidden: its name begins with "." (folder-minus).
    Hidden,
    /// A file deeper below the working folder (folder-dot).
    BelowWorkingFolder,
    /// Anywhere else (folder-closed).
    Elsewhere,
};

/// The location of a notebook's file relative to the working folder, from path components alone (the file system is
/// not asked): a document address first, then a file directly in the folder, then a hidden component anywhere on
/// the path, then a file below the folder (compared by whole components: "/work2" is not below "/work").
[[nodiscard]] TabLocation tab_location(std::optional<std::filesystem::path> const& file_path,
    std::optional<std::string> const& document_url, std::optional<std::filesystem::path> const& working_dir,
    bool has_task);

/// The props of `NotebookTab`: what one render of the tab strip saw of a notebook.
struct NotebookTabProps {
    std::optional<std::filesystem::path> file_path;
    std::optional<std::string> document_url;
    /// The file name with its extension, when the path has one that is valid UTF-8.
    std::optional<std::string> title;
    /// The notebook the tab acts on: every handler checks that the notebook at `index` still has this id.
    tarn_core::uuid::Uuid notebook_id;
    std::size_t index { 0 };
    std::size_t active_index { 0 };
    bool modified { false };
    bool evaluating { false };
    bool has_task { false };
    /// The notebook has no cells, or neither unsaved changes nor a run under way.
    bool closable { false };

    friend bool operator==(NotebookTabProps const&, NotebookTabProps const&) = default;
};

/// The props of the tab of `notebook`, open at `index` while `active_index` is active.
[[nodiscard]] NotebookTabProps notebook_tab_props(
    std::size_t index, vela_notebook::notebook::Notebook const& notebook, std::size_t active_index);

/// Whether a notebook may be closed from its tab: no cells, or neither modified nor evaluating.
[[nodiscard]] bool closable(vela_notebook::notebook::Notebook const& notebook);

/// One tab of the strip: an `li` ("notebook-tab", plus "is-active" for the active one) titled with the file path,
/// holding the location icon, the name ("Untitled" without a file) and the status control (close button, spinner
/// or unsaved dot). Clicking makes the notebook active and renews the folder-tree id; the close button closes it
/// once its closed activity is written; on mount a file that a task names marks the notebook. Every action first
/// checks that the tab's position still holds its notebook and otherwise does nothing.
platform::reactive::Node NotebookTab(platform::reactive::Scope& scope, NotebookTabProps const& props);

/// The props of every open notebook's tab, in workspace order.
[[nodiscard]] std::vector<NotebookTabProps> notebook_tabs_props(vela_notebook::workspace::Workspace const& workspace);

/// The tab strip: a "tabs" `div` holding one `NotebookTab` per open notebook, in workspace order. It and its tabs
/// read only what the tabs show of the workspace (the notebooks' files, flags and order, the active one and its
/// working folder), so a write to a cell's input or output leaves them alone.
platform::reactive::Node NotebookTabStrip(platform::reactive::Scope& scope);

/// Asks whether a task names `file_path` and, when one does and the notebook at `index` is still `notebook_id`, sets
/// its task flag. A failed lookup changes nothing.
platform::reactive::Task<void> task_link_check_task(platform::reactive::Scope& scope, std::filesystem::path file_path,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace, std::size_t index,
    tarn_core::uuid::Uuid notebook_id);

/// Records the file as the main panel's active file; without a file path, nothing. A failure is logged.
platform::reactive::Task<void> tab_activity_task(platform::reactive::Scope& scope,
    std::optional<std::filesystem::path> file_path, std::optional<std::string> document_url);

/// Records the file's activity "Closed" (a failure is logged and passed over), then closes the notebook at `index`
/// if it is still `notebook_id` and may still be closed.
platform::reactive::Task<void> close_tab_task(platform::reactive::Scope& scope,
    std::optional<std::filesystem::path> file_path, std::optional<std::string> document_url,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace, std::size_t index,
    tarn_core::uuid::Uuid notebook_id);

} // namespace vela_engine::view::layout::tab
