#pragma once

// The information tags of projects and tasks and the read-only detail views that show them.

#include <vela_engine/model/project.hpp>
#include <vela_engine/model/task.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <vector>

namespace vela_engine::view::user {

/// One node per usage scenario, in list order: a tag (colour `link`, `light`) with the label of the entry that
/// equals the project's `scenario` byte for byte, a placeholder for every other entry.
[[nodiscard]] std::vector<platform::reactive::Node> project_scenario_tags(model::project::Project const& project);

/// The same over the project statuses: `danger` for "Suspended", "Terminated" and "Deleted", else `success`.
[[nodiscard]] std::vector<platform::reactive::Node> project_status_tags(model::project::Project const& project);

/// The same over the task statuses, coloured as the project statuses.
[[nodiscard]] std::vector<platform::reactive::Node> task_status_tags(model::task::Task const& task);

/// The same over the difficulty levels: `warning` for "Difficult", "Technical" and "Challenging", else `primary`.
[[nodiscard]] std::vector<platform::reactive::Node> task_level_tags(model::task::Task const& task);

/// The props of `ViewProjectInfo`: the project, equal while its `id` and `version` are.
struct ProjectInfoProps {
    model::project::Project project;
    bool operator==(ProjectInfoProps const&) const = default;
};

/// The details of a project: name, period, manhours, scenario and status tags, description and (when not empty)
/// summary, both rendered from Markdown. A text that does not translate fails the render.
platform::reactive::Node ViewProjectInfo(platform::reactive::Scope& scope, ProjectInfoProps const& props);

/// The props of `ViewTaskInfo`: the task, equal while its `id` and `version` are.
struct TaskInfoProps {
    model::task::Task task;
    friend bool operator==(TaskInfoProps const& left, TaskInfoProps const& right)
    {
        return left.task.id == right.task.id && left.task.version == right.task.version;
    }
};

/// The details of a task, as `ViewProjectInfo` with the difficulty tag in place of the scenario.
platform::reactive::Node ViewTaskInfo(platform::reactive::Scope& scope, TaskInfoProps const& props);

} // namespace vela_engine::view::user
