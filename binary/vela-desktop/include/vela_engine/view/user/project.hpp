#pragma once

// The project side of the dashboard: the recent-projects panel, its cards and the project forms.

#include <vela_engine/extension/file/folder_tree_id.hpp>
#include <vela_engine/model/project.hpp>

#include <vela_notebook/workspace.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>

#include <string>
#include <variant>
#include <vector>

namespace vela_engine::view::user::project {

/// A callback without a value: after a change, after a form's success.
using ChangeHandler = platform::reactive::Handler<std::monostate>;

/// The props of `RecentProjects`: called after a project was created and after a card changed its project.
struct RecentProjectsProps {
    ChangeHandler on_change;
};

/// The dashboard's project panel: a card per project of the manager (of the selected scenario; without one the
/// active, completed and suspended projects), and a new-project button while no scenario is selected, the active
/// notebook has a working folder and no listed project works in it. A failed listing keeps what is shown. Reads
/// the workspace, the manager and the selected project.
platform::reactive::Node RecentProjects(platform::reactive::Scope& scope, RecentProjectsProps const& props);

/// The props of `ProjectCard`: equal while the project's `id` and `version` are (the callback is re-pointed).
struct ProjectCardProps {
    model::project::Project project;
    ChangeHandler on_change;
};

/// One project: its working-folder marker (missing, current, or a link that makes it the active notebook's
/// folder), view and edit links, scenario tag, status bar, name and period; a click on the content selects the
/// project or, on the selected one, clears the selection.
platform::reactive::Node ProjectCard(platform::reactive::Scope& scope, ProjectCardProps const& props);

/// The column class of every card and the cards of `projects`, each given `on_change`.
[[nodiscard]] std::vector<platform::reactive::Node> project_card_list(
    std::vector<model::project::Project> const& projects, int column_width, ChangeHandler const& on_change);

/// Records `working_dir` as the working folder; once recorded, gives the active notebook that folder and makes the
/// folder trees list again. A failed record is logged ("fail to record an activity: ...") and changes nothing.
platform::reactive::Task<void> select_project_working_dir(platform::reactive::Scope& scope, std::string working_dir,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree_id);

/// The props of `NewProjectForm`: called after a project was created, once the success has been shown.
struct NewProjectFormProps {
    ChangeHandler on_done;
};

/// Creates a project of the manager from its name, scenario (the user's, the first preselected), dates (start
/// within 3 months of today, end up to 12 months after the start) and description, in the active notebook's
/// working folder; shows the outcome and logs a failure ("fail to create new project: ...").
platform::reactive::Node NewProjectForm(platform::reactive::Scope& scope, NewProjectFormProps const& props);

/// The props of `UpdateProjectForm`: the project edited and the callback after a successful save.
struct UpdateProjectFormProps {
    model::project::Project project;
    ChangeHandler on_done;
};

/// Edits a project's name, scenario, dates and description (a completed project: read-only dates and a required
/// summary); shows the outcome and logs a failure ("fail to update the project `<id>`: ...").
platform::reactive::Node UpdateProjectForm(platform::reactive::Scope& scope, UpdateProjectFormProps const& props);

} // namespace vela_engine::view::user::project
