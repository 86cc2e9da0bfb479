#pragma once

// The task side of the dashboard: the recent-tasks panel, its cards, the manhours progress and the task forms.

#include <vela_engine/model/task.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/task.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vela_engine::view::user::task {

/// A callback without a value: after a change, after a form's success.
using ChangeHandler = platform::reactive::Handler<std::monostate>;

/// The props of `RecentTasks`: called after a task was created and after a card changed its task.
struct RecentTasksProps {
    ChangeHandler on_change;
};

/// The dashboard's task panel: a card per task of the selected project (without one, the manager's active,
/// completed and suspended tasks), and a new-task button while the selected project is "Active", the active
/// notebook's file lies directly in the project's working folder and no listed task has that file. A failed
/// listing keeps what is shown. Reads the workspace, the manager and the selected project.
platform::reactive::Node RecentTasks(platform::reactive::Scope& scope, RecentTasksProps const& props);

/// The props of `TaskCard`: equal while the task's `id` and `version` are (the callback is re-pointed).
struct TaskCardProps {
    model::task::Task task;
    ChangeHandler on_change;

    static bool memoize(TaskCardProps& stored, TaskCardProps const& fresh);
};

/// One task: its file marker (missing, open, or a link that opens the file), view and edit links, difficulty tag,
/// status bar, name, period and progress.
platform::reactive::Node TaskCard(platform::reactive::Scope& scope, TaskCardProps const& props);

/// The column class of every card and the cards of `tasks`, each given `on_change`.
[[nodiscard]] std::vector<platform::reactive::Node> task_card_list(
    std::vector<model::task::Task> const& tasks, int column_width, ChangeHandler const& on_change);

/// The props of `TaskProgress`: the estimated and the spent hours.
struct TaskProgressProps {
    std::uint32_t estimated_manhours = 0;
    std::uint32_t actual_manhours = 0;
    bool operator==(TaskProgressProps const&) const = default;
};

/// The spent hours as a bar of the estimate (green within it; past it, the estimate's share in the link colour on
/// red) with the caption "3 h / 8 h" or "3 h + 4 h".
platform::reactive::Node TaskProgress(platform::reactive::Scope& scope, TaskProgressProps const& props);

/// Records `file_path` as the file open in the main notebook area; a failure is logged ("fail to record an
/// activity: ...").
platform::reactive::Task<void> record_task_file_activity(platform::reactive::Scope& scope, std::string file_path);

/// The props of `NewTaskForm`: called after a task was created, once the success has been shown.
struct NewTaskFormProps {
    ChangeHandler on_done;
};

/// Creates a task of the selected project for the active notebook's file from its name, difficulty, dates (start
/// within 3 months of today, end up to 3 months after the start), estimated hours and description; shows the
/// outcome and logs a failure ("fail to create new task: ...").
platform::reactive::Node NewTaskForm(platform::reactive::Scope& scope, NewTaskFormProps const& props);

/// The props of `UpdateTaskForm`: the task edited (equal while its `id` and `version` are) and the callback after a
/// successful save.
struct UpdateTaskFormProps {
    model::task::Task task;
    ChangeHandler on_done;

    static bool memoize(UpdateTaskFormProps& stored, UpdateTaskFormProps const& fresh);
};

/// Edits a task's name, difficulty, dates, spent hours and description (a completed task: read-only dates and
/// hours, the summary in place of the description); shows the outcome and logs a failure ("fail to update the task
/// `<id>`: ...").
platform::reactive::Node UpdateTaskForm(platform::reactive::Scope& scope, UpdateTaskFormProps const& props);

} // namespace vela_engine::view::user::task
