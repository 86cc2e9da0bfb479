#pragma once

#include <vela_engine/model/task.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/service/user_stats_update.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <string>
#include <vector>

namespace vela_engine::service::task {

/// Creates a task managed by `user_id` from a submitted field map, then recounts `num_tasks` and
/// `estimated_manhours` of its project (written to the project) and of its manager (handed to `update_user_stats`).
/// An empty map does nothing. Fails with "invalid task data" or "constraints check failed" (nothing stored), or with
/// the error of a statement or of a recount (the task stays stored).
tarn_core::Result<void> insert_task(Context const& context, UserStatsUpdate const& update_user_stats,
    tarn_core::uuid::Uuid const& user_id, tarn_core::json::Map data);

/// Writes `status` as given into the task `id`, then by the stored status: "Completed" (exact) writes the task's
/// points; "archived" (any letter case) recounts the archive figures of its project and manager and the manager's
/// period points; "deleted" (any letter case) recounts every counter. No task with that id: success.
tarn_core::Result<void> change_task_status(Context const& context, UserStatsUpdate const& update_user_stats,
    tarn_core::uuid::Uuid const& id, std::string const& status);

/// Whether a task that is not "Deleted" has exactly `file_text` as its `file_path`, in any project of any user.
/// Fails with the database error.
tarn_core::Result<bool> has_task_for_file(Context const& context, std::string const& file_text);

/// Recounts every task counter of the project (written to it) and of the manager (with the period points, handed
/// to `update_user_stats`).
tarn_core::Result<void> refresh_task_counters(Context const& context, UserStatsUpdate const& update_user_stats,
    tarn_core::uuid::Uuid const& manager_id, tarn_core::uuid::Uuid const& project_id);

/// The sums of the final points of the manager's archived tasks updated since the start of the current month,
/// quarter and year (`monthly_points`, `quarterly_points`, `yearly_points`; null when no task counts).
tarn_core::Result<tarn_core::json::Map> compute_period_points(
    Context const& context, tarn_core::uuid::Uuid const& manager_id);

/// Marks every task of the project and manager "Deleted", then refreshes the task counters.
tarn_core::Result<void> delete_project_tasks(Context const& context, UserStatsUpdate const& update_user_stats,
    tarn_core::uuid::Uuid const& manager_id, tarn_core::uuid::Uuid const& project_id);

/// Writes the editable fields of a submitted map (`name`, `description`, `start_date`, `end_date`, `summary`,
/// `difficulty_level`, `actual_manhours`; others dropped) into the task `id`, with a new `updated_at` and `version`
/// raised by 1. Texts are written as literals; dates must read "%Y-%m-%d" and `actual_manhours` an unsigned 32-bit
/// number (a JSON number or decimal text); a null or any other value fails the map with "invalid task data" and
/// nothing is written. An empty map does nothing; no task with that id fails with "task not found".
tarn_core::Result<void> update_task(Context const& context, tarn_core::uuid::Uuid const& id, tarn_core::json::Map data);

/// The tasks of `manager_id`: without a project (the nil id) the active, completed and suspended ones by status,
/// most recently updated first within a status; with one, that project's tasks that are not deleted, newest first.
tarn_core::Result<std::vector<model::task::Task>> list_tasks(
    Context const& context, tarn_core::uuid::Uuid const& manager_id, tarn_core::uuid::Uuid const& project_id);

} // namespace vela_engine::service::task
