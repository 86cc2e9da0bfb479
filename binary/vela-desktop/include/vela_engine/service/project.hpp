#pragma once

#include <vela_engine/model/project.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/service/user_stats_update.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::service::project {

/// Creates a project managed by `user_id` from a submitted field map, then hands the manager's count of projects
/// that are not deleted (`num_projects`) to `update_user_stats`. An empty map does nothing. Fails with "invalid
/// project data" or "constraints check failed" (nothing stored), or with the error of a statement or of the
/// statistics update (the project stays stored).
tarn_core::Result<void> insert_project(Context const& context, UserStatsUpdate const& update_user_stats,
    tarn_core::uuid::Uuid const& user_id, tarn_core::json::Map data);

/// Writes the task counters of `data` (`num_tasks`, `num_archived_tasks`, `estimated_manhours`, `actual_manhours`,
/// `total_points`, values unchanged; other entries dropped) into the project `id`, with a new `updated_at` and
/// `version` raised by 1. Gives the rows changed (0 when no project has that id).
tarn_core::Result<std::optional<std::uint64_t>> update_project(
    Context const& context, tarn_core::uuid::Uuid const& id, tarn_core::json::Map data);

/// Writes the editable fields of a submitted map (`name`, `description`, `start_date`, `end_date`, `scenario`,
/// `summary`; others dropped) into the project `id`, with a new `updated_at` and `version` raised by 1. Texts are
/// written as literals and dates must read "%Y-%m-%d"; a null or any other value fails the map with "invalid project
/// data" and nothing is written. An empty map does nothing; no project with that id fails with "project not found".
tarn_core::Result<void> update_project_fields(
    Context const& context, tarn_core::uuid::Uuid const& id, tarn_core::json::Map data);

/// Writes `status` as given into the project `id`. A status reading "deleted" (any letter case) then deletes the
/// project's tasks, recounts the task counters and hands the owner's `num_projects` and `num_qualified_projects` on;
/// "archived" (any letter case) hands on the owner's `num_qualified_projects`. No project with that id: success.
tarn_core::Result<void> change_project_status(Context const& context, UserStatsUpdate const& update_user_stats,
    tarn_core::uuid::Uuid const& id, std::string const& status);

/// The projects whose `working_dir` is one of `working_dirs` (texts compared exactly) and whose status is not
/// "Deleted", in no particular order; none for an empty list. Fails with the database error.
tarn_core::Result<std::vector<model::project::Project>> list_projects_by_working_dirs(
    Context const& context, std::vector<std::string> const& working_dirs);

/// The projects of `manager_id`: without a scenario the active, completed and suspended ones by status, newest
/// first within a status; with one, those of that scenario that are not deleted, newest first.
tarn_core::Result<std::vector<model::project::Project>> list_projects(
    Context const& context, tarn_core::uuid::Uuid const& manager_id, std::string const& scenario);

} // namespace vela_engine::service::project
