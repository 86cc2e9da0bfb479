/*
 * Manages tasks and the project and user counters that depend on them. Inserting a task, archiving
 * or deleting it, and deleting a project's tasks all write the task rows first, then count the
 * rows again and pass the resulting maps to the project update and the `update_user_stats`
 * callback. Counters are computed afresh from the rows and not stepped up or down. Each such
 * change runs in one transaction, so rows and counters cannot part when a step fails. Editing a
 * task's fields leaves the counters alone.
 */
#include "vela_engine/service/task.hpp"

#include "statements.hpp"

#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/task.hpp>
#include <vela_engine/model/values.hpp>
#include <vela_engine/service/period.hpp>
#include <vela_engine/service/project.hpp>

#include <tarn_orm/query/aggregation.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vela_engine::service::task {

namespace {

    constexpr std::string_view target = "vela_engine::service::task";

    using tarn_core::json::Map;
    using tarn_core::json::Value;
    using tarn_core::uuid::Uuid;
    using tarn_orm::query::Aggregation;
    using tarn_orm::query::QueryBuilder;

    // Tasks of one owner column ("project_id" or "manager_id") that are not deleted: their count and planned hours.
    QueryBuilder task_totals(std::string_view owner_column, Uuid const& owner)
    {
        QueryBuilder builder("task");
        builder.aggregate(Aggregation::count("task", "id"), "num_tasks");
        // The coalesce turns the sum over no tasks into 0, where a bare sum would be NULL.
        builder.field_as("coalesce(sum(`task`.`estimated_manhours`), 0)", "estimated_manhours");
        builder.and_filter(owner_column, "$eq", Value(owner.to_string()));
        builder.and_filter("status", "$ne", Value("Deleted"));
        return builder;
    }

    // Archived tasks of one owner column: their count (under `count_alias`), spent hours and final points.
    QueryBuilder archive_totals(std::string_view owner_column, Uuid const& owner, std::string_view count_alias)
    {
        QueryBuilder builder("task");
        builder.aggregate(Aggregation::count("task", "id"), count_alias);
        // These sums have no coalesce. With no archived task they are NULL, and find_counters
        // passes them on under their aliases as null.
        builder.aggregate(Aggregation::of(Aggregation::Kind::Sum, "task", "actual_manhours"), "actual_manhours");
        builder.aggregate(Aggregation::of(Aggregation::Kind::Sum, "task", "final_points"), "total_points");
        builder.and_filter(owner_column, "$eq", Value(owner.to_string()));
        builder.and_filter("status", "$eq", Value("Archived"));
        return builder;
    }

    QueryBuilder project_archive_totals(Uuid const& project_id)
    {
        return archive_totals("project_id", project_id, "num_archived_tasks");
    }

    // Project and manager rows name the archive count differently, `num_archived_tasks` and
    // `num_qualified_tasks`. The keys for hours and points are the same in both.
    QueryBuilder manager_archive_totals(Uuid const& manager_id)
    {
        return archive_totals("manager_id", manager_id, "num_qualified_tasks");
    }

    // The period is judged by `updated_at`, which every stamped write renews, and not by a
    // separate time of archiving. `start` itself belongs to the period.
    QueryBuilder period_points(Uuid const& manager_id, std::string_view alias, std::string start)
    {
        QueryBuilder builder("task");
        builder.aggregate(Aggregation::of(Aggregation::Kind::Sum, "task", "final_points"), alias);
        builder.and_filter("manager_id", "$eq", Value(manager_id.to_string()));
        builder.and_filter("status", "$eq", Value("Archived"));
        builder.and_filter("updated_at", "$ge", Value(std::move(start)));
        return builder;
    }

    // The stored points of a completed task, computed from its stored inputs.
    tarn_core::Result<void> write_points(Context const& context, model::task::Task const& task)
    {
        tarn_orm::mutation::MutationBuilder mutation;
        mutation.set("value_points", Value(tarn_core::json::Number(task.compute_value_points())));
        mutation.set("total_points", Value(tarn_core::json::Number(task.compute_total_points())));
        mutation.set("final_points", Value(tarn_core::json::Number(task.compute_final_points())));
        // This is the second stamp of a completion, after the one for the status change: a task at
        // version 4 ends at version 6.
        detail::stamp(mutation, context);
        QueryBuilder builder("task");
        builder.filter("task.id", Value(task.id.to_string()));
        TARN_TRY(tarn_orm::schema::update_one(context.models().task(), tarn_orm::query::build_query(std::move(builder)),
            tarn_orm::mutation::build_mutation(std::move(mutation))));
        return {};
    }

    // The plain task totals are not counted again here, because their filter drops only deleted
    // tasks: a task going from active to archived was in them before and still is.
    tarn_core::Result<void> recount_archive(
        Context const& context, UserStatsUpdate const& update_user_stats, model::task::Task const& task)
    {
        auto const& tables = context.models();
        if (auto project_row = TARN_TRY(detail::find_counters(tables.task(), project_archive_totals(task.project_id))))
            TARN_TRY(project::update_project(context, task.project_id, std::move(*project_row)));
        auto manager_row = TARN_TRY(detail::find_counters(tables.task(), manager_archive_totals(task.manager_id)));
        if (!manager_row)
            return {};
        // Adds the three period keys to the archive counters, so the user's row gets them in a
        // single update.
        detail::merge(*manager_row, TARN_TRY(compute_period_points(context, task.manager_id)));
        return update_user_stats(context, task.manager_id, std::move(*manager_row));
    }

    // A submitted value of `actual_manhours`: a JSON number or a decimal text (an optional leading "+") within
    // 32 bits unsigned.
    std::optional<std::uint32_t> read_hours(Value const& value)
    {
        std::string_view text;
        if (value.is_number())
            text = value.as_number().text();
        else if (value.is_string())
            text = value.as_string();
        else
            return std::nullopt;
        // std::from_chars accepts no leading plus sign, so one is cut off from a text. `+8` is
        // read as 8, while `+` alone leaves nothing and is refused.
        if (!text.empty() && text.front() == '+' && value.is_string())
            text.remove_prefix(1);
        std::uint32_t hours = 0;
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), hours);
        // Parsing must use up the whole text, or `12h` would pass as 12 and `8.5` as 8. A minus
        // sign is no valid start for an unsigned value, and 4294967296 is reported as out of
        // range.
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            return std::nullopt;
        return hours;
    }

    // The column value of one editable field, or none when the submitted value does not fit the column. Every
    // editable column is required, so a null is refused as the insert refuses it.
    std::optional<Value> editable_value(std::string_view field, Value const& value)
    {
        if (field == "actual_manhours") {
            auto const hours = read_hours(value);
            if (!hours)
                return std::nullopt;
            return Value(tarn_core::json::Number(*hours));
        }
        if (field == "start_date" || field == "end_date")
            return detail::submitted_date(value);
        return detail::submitted_text(value);
    }

} // namespace

tarn_core::Result<void> insert_task(
    Context const& context, UserStatsUpdate const& update_user_stats, Uuid const& user_id, Map data)
{
    // No data means nothing to do, which is a success and not an error.
    if (data.empty())
        return {};
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        // The defaults are set before read_map, so that what the submitted map fills in comes on
        // top of them and is not overwritten.
        auto task = model::task::Task::create();
        auto const now = context.now();
        task.start_date = model::local_date(now);
        task.end_date = task.start_date;
        task.created_at = now;
        task.updated_at = now;
        task.manager_id = user_id;
        if (!task.read_map(data).is_success())
            return detail::warn_and_fail(target, "invalid task data");
        auto const& tables = context.models();
        auto const check = TARN_TRY(task.validate_before_insert(tables));
        if (!check.is_success())
            return detail::warn_and_fail(target, "constraints check failed");
        // Both ids are read from the task after read_map, not taken from `user_id`, so the
        // counters follow the row as it is stored.
        auto const manager_id = task.manager_id;
        auto const project_id = task.project_id;
        TARN_TRY(tarn_orm::schema::insert(tables.task(), task.serialize()));
        // Counting after the insert includes the new task: with 4 counted tasks before, an active
        // fifth gives `num_tasks` 5. An error in either counter update also takes back the insert.
        if (auto project_row = TARN_TRY(detail::find_counters(tables.task(), task_totals("project_id", project_id))))
            TARN_TRY(project::update_project(context, project_id, std::move(*project_row)));
        auto manager_row = TARN_TRY(detail::find_counters(tables.task(), task_totals("manager_id", manager_id)));
        if (!manager_row)
            return {};
        return update_user_stats(context, manager_id, std::move(*manager_row));
    });
}

tarn_core::Result<void> change_task_status(
    Context const& context, UserStatsUpdate const& update_user_stats, Uuid const& id, std::string const& status)
{
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        tarn_orm::mutation::MutationBuilder mutation;
        mutation.set("status", Value(status));
        detail::stamp(mutation, context);
        // The returned row saves a second read: it holds the status as stored, the inputs for the
        // points and the ids of the manager and project whose counters may change.
        auto const row = TARN_TRY(
            detail::update_by_id(context.models().task(), id, tarn_orm::mutation::build_mutation(std::move(mutation))));
        // An id without a row ends in success, unlike in update_task, which reports it.
        if (!row)
            return {};
        auto const task = TARN_TRY(model::task::Task::decode_row(*row));
        if (task.status == "Completed")
            return write_points(context, task);
        // The words compared with must be lower case, since only the stored status is folded.
        if (detail::equals_ignoring_case(task.status, "archived"))
            return recount_archive(context, update_user_stats, task);
        // Deletion takes the task out of the plain totals and perhaps out of the archive ones, so
        // both groups are counted again. The call joins the transaction already open here.
        if (detail::equals_ignoring_case(task.status, "deleted"))
            return refresh_task_counters(context, update_user_stats, task.manager_id, task.project_id);
        // With any other status the row is written and no counters are computed.
        return {};
    });
}

// Deleted tasks do not count, so a file whose only task was deleted is reported as having none.
tarn_core::Result<bool> has_task_for_file(Context const& context, std::string const& file_text)
{
    QueryBuilder builder("task");
    builder.and_filter("file_path", "$eq", Value(file_text));
    builder.and_filter("status", "$ne", Value("Deleted"));
    return tarn_orm::schema::exists(context.models().task(), tarn_orm::query::build_query(std::move(builder)));
}

// Computes every counter of one manager and one project from the task rows. It does not depend on
// what changed, so it can follow any write to them, and inside an outer transaction it becomes
// part of that one.
tarn_core::Result<void> refresh_task_counters(
    Context const& context, UserStatsUpdate const& update_user_stats, Uuid const& manager_id, Uuid const& project_id)
{
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        auto const& tables = context.models();
        if (auto project_row = TARN_TRY(detail::find_counters(tables.task(), task_totals("project_id", project_id)))) {
            // The two maps share no key, so the merge loses nothing: two totals and three archive
            // values make five keys for the project.
            if (auto archived = TARN_TRY(detail::find_counters(tables.task(), project_archive_totals(project_id))))
                detail::merge(*project_row, std::move(*archived));
            TARN_TRY(project::update_project(context, project_id, std::move(*project_row)));
        }
        auto manager_row = TARN_TRY(detail::find_counters(tables.task(), task_totals("manager_id", manager_id)));
        if (!manager_row)
            return {};
        if (auto archived = TARN_TRY(detail::find_counters(tables.task(), manager_archive_totals(manager_id))))
            detail::merge(*manager_row, std::move(*archived));
        // The manager's map ends with eight keys: two totals, three archive values and three
        // period sums.
        detail::merge(*manager_row, TARN_TRY(compute_period_points(context, manager_id)));
        return update_user_stats(context, manager_id, std::move(*manager_row));
    });
}

tarn_core::Result<Map> compute_period_points(Context const& context, Uuid const& manager_id)
{
    // The time is taken once, so the three periods refer to the same moment even if the month
    // turns between two queries.
    auto const now = context.now();
    struct Period {
        std::string_view alias;
        tarn_core::datetime::DateTime (*start)(tarn_core::datetime::DateTime const&);
    };
    Period const periods[] = {
        { "monthly_points", &start_of_month },
        { "quarterly_points", &start_of_quarter },
        { "yearly_points", &start_of_year },
    };
    Map points;
    for (auto const& period : periods) {
        auto const start = tarn_core::datetime::format_datetime_micros(period.start(now));
        // Each query yields one value under the period's alias. A period without archived tasks
        // comes back as null and not as a missing key.
        if (auto row
            = TARN_TRY(detail::find_counters(context.models().task(), period_points(manager_id, period.alias, start))))
            detail::merge(points, std::move(*row));
    }
    return points;
}

// Marks the tasks as deleted and keeps their rows. Only this manager's tasks in the project are
// touched, so those of other managers remain in the project's new counters.
tarn_core::Result<void> delete_project_tasks(
    Context const& context, UserStatsUpdate const& update_user_stats, Uuid const& manager_id, Uuid const& project_id)
{
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        QueryBuilder builder("task");
        builder.and_filter("manager_id", "$eq", Value(manager_id.to_string()));
        builder.and_filter("project_id", "$eq", Value(project_id.to_string()));
        tarn_orm::mutation::MutationBuilder mutation;
        mutation.set("status", Value("Deleted"));
        detail::stamp(mutation, context);
        TARN_TRY(tarn_orm::schema::update_many(context.models().task(),
            tarn_orm::query::build_query(std::move(builder)), tarn_orm::mutation::build_mutation(std::move(mutation))));
        // The recount must come after the update, because its filters tell deleted tasks by the
        // status just written.
        return refresh_task_counters(context, update_user_stats, manager_id, project_id);
    });
}

tarn_core::Result<void> update_task(Context const& context, Uuid const& id, Map data)
{
    if (data.empty())
        return {};
    tarn_orm::mutation::MutationBuilder mutation;
    // The loop goes over the editable fields and not over the submitted keys, so other keys are
    // ignored without an error. A bad value returns before anything is written, which leaves no
    // half-changed task.
    for (auto const field : model::task::Task::fields().names_with("editable")) {
        auto const* value = data.find(field);
        if (value == nullptr)
            continue;
        auto column_value = editable_value(field, *value);
        if (!column_value)
            return detail::warn_and_fail(target, "invalid task data");
        // Task rows hold only what the insert rules allow; more would make the row unreadable.
        if (field == "actual_manhours" && read_hours(*column_value) > model::task::max_actual_manhours)
            return detail::warn_and_fail(target, "constraints check failed");
        mutation.set(field, std::move(*column_value));
    }
    // The stamp is added even if no submitted key was editable, so such a call still raises the
    // version.
    detail::stamp(mutation, context);
    QueryBuilder builder("task");
    builder.filter("task.id", Value(id.to_string()));
    auto const result = TARN_TRY(tarn_orm::schema::update_one(context.models().task(),
        tarn_orm::query::build_query(std::move(builder)), tarn_orm::mutation::build_mutation(std::move(mutation))));
    // A cancelled update and an unknown id are reported alike, since in both cases no task was
    // changed.
    if (result.cancelled() || result.rows_affected() == 0)
        return tarn_core::error::Error("task not found");
    return {};
}

// A nil project id asks for the manager's tasks across projects, limited to three statuses, so
// archived ones are left out. With a real project id archived tasks are listed too, and only
// deleted ones are missing.
tarn_core::Result<std::vector<model::task::Task>> list_tasks(
    Context const& context, Uuid const& manager_id, Uuid const& project_id)
{
    QueryBuilder builder("task");
    builder.and_filter("manager_id", "$eq", Value(manager_id.to_string()));
    if (project_id.is_nil()) {
        builder.and_filter(
            "status", "$in", Value(tarn_core::json::Array { Value("Active"), Value("Completed"), Value("Suspended") }));
        // Status comes first in the order, so tasks are grouped by it and the latest change leads
        // within each group.
        builder.order_asc("status").order_desc("updated_at");
    } else {
        builder.and_filter("project_id", "$eq", Value(project_id.to_string()));
        builder.and_filter("status", "$ne", Value("Deleted"));
        builder.order_desc("created_at");
    }
    return tarn_orm::schema::find_as<model::task::Task>(
        context.models().task(), tarn_orm::query::build_query(std::move(builder)), &model::task::Task::decode_row);
}

} // namespace vela_engine::service::task
