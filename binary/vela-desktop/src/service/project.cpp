/*
 * Inserts, changes and lists project rows and keeps the owner's project counts in step with them.
 * Insertion and status changes run in a transaction: the row is written first, the counts are then
 * queried again, and the result goes to the caller's update_user_stats. The two field updates
 * share the same shape, picking columns by their attribute, stamping the change and updating by
 * id, but they do not touch the counts. Counts are recomputed from the table rather than raised or
 * lowered.
 */
#include "vela_engine/service/project.hpp"

#include "statements.hpp"

#include <vela_engine/model/project.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>
#include <vela_engine/service/task.hpp>

#include <tarn_orm/query/aggregation.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

#include <string_view>

namespace vela_engine::service::project {

namespace {

    constexpr std::string_view target = "vela_engine::service::project";

    using tarn_core::json::Map;
    using tarn_core::json::Value;
    using tarn_orm::query::Aggregation;
    using tarn_orm::query::QueryBuilder;

    // The owner's projects that are not deleted (`num_projects`) or that are archived (`num_qualified_projects`).
    QueryBuilder owner_projects(tarn_core::uuid::Uuid const& manager_id, std::string_view alias,
        std::string_view status_operator, std::string_view status)
    {
        // The alias names the count in the resulting row, and that row is what update_user_stats
        // receives. With 2 Active, 1 Archived and 1 Deleted project, num_projects is 3 and
        // num_qualified_projects is 1.
        QueryBuilder builder("project");
        builder.aggregate(Aggregation::count("project", "id"), alias);
        builder.and_filter("manager_id", "$eq", Value(manager_id.to_string()));
        builder.and_filter("status", status_operator, Value(status));
        return builder;
    }

    QueryBuilder counted_projects(tarn_core::uuid::Uuid const& manager_id)
    {
        return owner_projects(manager_id, "num_projects", "$ne", "Deleted");
    }

    QueryBuilder qualified_projects(tarn_core::uuid::Uuid const& manager_id)
    {
        return owner_projects(manager_id, "num_qualified_projects", "$eq", "Archived");
    }

} // namespace

tarn_core::Result<void> insert_project(
    Context const& context, UserStatsUpdate const& update_user_stats, tarn_core::uuid::Uuid const& user_id, Map data)
{
    // Empty data counts as nothing to do and succeeds without a row.
    if (data.empty())
        return {};
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        auto project = model::project::Project::create();
        auto const now = context.now();
        // These defaults go in before read_map, so it has the last word on the fields it fills.
        // The dates are local to the clock's offset, and the end starts out equal to the start.
        project.start_date = model::local_date(now);
        project.end_date = project.start_date;
        project.created_at = now;
        project.updated_at = now;
        project.manager_id = user_id;
        if (!project.read_map(data).is_success())
            return detail::warn_and_fail(target, "invalid project data");
        auto const& tables = context.models();
        // Two different failures: TARN_TRY passes on an error in running the check, while the test
        // below handles a check that ran and was not met.
        auto const check = TARN_TRY(project.validate_before_insert(tables));
        if (!check.is_success())
            return detail::warn_and_fail(target, "constraints check failed");
        TARN_TRY(tarn_orm::schema::insert(tables.project(), project.serialize()));
        // Counted after the insert so that the new project is included: an owner with 3 counted
        // projects is now reported with 4.
        auto row = TARN_TRY(detail::find_counters(tables.project(), counted_projects(user_id)));
        if (!row)
            return {};
        return update_user_stats(context, user_id, std::move(*row));
    });
}

tarn_core::Result<std::optional<std::uint64_t>> update_project(
    Context const& context, tarn_core::uuid::Uuid const& id, Map data)
{
    QueryBuilder builder("project");
    builder.filter("project.id", Value(id.to_string()));
    auto const query = tarn_orm::query::build_query(std::move(builder));
    tarn_orm::mutation::MutationBuilder mutation;
    // Copies the generated columns just as they were submitted and ignores other keys. The stamp
    // below is applied even when nothing was copied.
    for (auto const name : model::project::Project::fields().names_with("generated")) {
        if (auto const* value = data.find(name))
            mutation.set(name, *value);
    }
    detail::stamp(mutation, context);
    auto const result = TARN_TRY(tarn_orm::schema::update_one(
        context.models().project(), query, tarn_orm::mutation::build_mutation(std::move(mutation))));
    // A cancelled update gives an empty optional, which callers can tell apart from 0, the result
    // when no row has this id.
    if (result.cancelled())
        return std::optional<std::uint64_t>();
    return result.rows_affected();
}

tarn_core::Result<void> update_project_fields(Context const& context, tarn_core::uuid::Uuid const& id, Map data)
{
    if (data.empty())
        return {};
    tarn_orm::mutation::MutationBuilder mutation;
    // Goes by the model's editable fields and not by the keys of data, so unknown keys have no
    // effect.
    for (auto const field : model::project::Project::fields().names_with("editable")) {
        auto const* value = data.find(field);
        if (value == nullptr)
            continue;
        auto const is_date = field == "start_date" || field == "end_date";
        auto column_value = is_date ? detail::submitted_date(*value) : detail::submitted_text(*value);
        // One unusable value rejects the whole request. The update comes after the loop, so fields
        // accepted earlier are not written either.
        if (!column_value)
            return detail::warn_and_fail(target, "invalid project data");
        mutation.set(field, std::move(*column_value));
    }
    detail::stamp(mutation, context);
    QueryBuilder builder("project");
    builder.filter("project.id", Value(id.to_string()));
    auto const result = TARN_TRY(tarn_orm::schema::update_one(context.models().project(),
        tarn_orm::query::build_query(std::move(builder)), tarn_orm::mutation::build_mutation(std::move(mutation))));
    // Unlike update_project, an id that matches no row is an error here.
    if (result.cancelled() || result.rows_affected() == 0)
        return tarn_core::error::Error("project not found");
    return {};
}

tarn_core::Result<void> change_project_status(Context const& context, UserStatsUpdate const& update_user_stats,
    tarn_core::uuid::Uuid const& id, std::string const& status)
{
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        tarn_orm::mutation::MutationBuilder mutation;
        mutation.set("status", Value(status));
        detail::stamp(mutation, context);
        auto const& tables = context.models();
        auto const row = TARN_TRY(
            detail::update_by_id(tables.project(), id, tarn_orm::mutation::build_mutation(std::move(mutation))));
        // No row came back for this id, so there is no owner whose counts could change; the call
        // still succeeds.
        if (!row)
            return {};
        // The owner comes from the row, as the caller passes only the project id. The branches
        // below also test the row's status and not the argument.
        auto const project = TARN_TRY(model::project::Project::decode_row(*row));
        auto const owner = project.manager_id;
        if (detail::equals_ignoring_case(project.status, "deleted")) {
            // The project's tasks go in the same transaction, before the project counts are taken.
            TARN_TRY(task::delete_project_tasks(context, update_user_stats, owner, id));
            auto counters = TARN_TRY(detail::find_counters(tables.project(), counted_projects(owner)));
            if (!counters)
                return {};
            // The deleted project may have been an archived one, so both counts are renewed. With
            // 5 projects of which 2 are archived, deleting an archived one gives 4 and 1. Merging
            // them allows a single update of the user.
            if (auto qualified = TARN_TRY(detail::find_counters(tables.project(), qualified_projects(owner))))
                detail::merge(*counters, std::move(*qualified));
            return update_user_stats(context, owner, std::move(*counters));
        }
        // Moving from Active to Archived leaves num_projects as it was, because an archived
        // project is still not deleted; only the qualified count is renewed.
        if (detail::equals_ignoring_case(project.status, "archived")) {
            auto counters = TARN_TRY(detail::find_counters(tables.project(), qualified_projects(owner)));
            if (!counters)
                return {};
            return update_user_stats(context, owner, std::move(*counters));
        }
        // Other statuses, such as Suspended, leave the user's statistics alone.
        return {};
    });
}

tarn_core::Result<std::vector<model::project::Project>> list_projects(
    Context const& context, tarn_core::uuid::Uuid const& manager_id, std::string const& scenario)
{
    QueryBuilder builder("project");
    builder.and_filter("manager_id", "$eq", Value(manager_id.to_string()));
    // An empty scenario means the general list, which leaves out Archived projects along with
    // Deleted ones. Naming a scenario leaves out just the Deleted ones, so archived projects
    // appear there.
    if (scenario.empty()) {
        builder.and_filter(
            "status", "$in", Value(tarn_core::json::Array { Value("Active"), Value("Completed"), Value("Suspended") }));
        // Groups the rows by status name, Active before Completed before Suspended, with the
        // newest first inside each group.
        builder.order_asc("status").order_desc("created_at");
    } else {
        builder.and_filter("scenario", "$eq", Value(scenario));
        builder.and_filter("status", "$ne", Value("Deleted"));
        builder.order_desc("created_at");
    }
    return tarn_orm::schema::find_as<model::project::Project>(context.models().project(),
        tarn_orm::query::build_query(std::move(builder)), &model::project::Project::decode_row);
}

tarn_core::Result<std::vector<model::project::Project>> list_projects_by_working_dirs(
    Context const& context, std::vector<std::string> const& working_dirs)
{
    tarn_core::json::Array folders;
    folders.reserve(working_dirs.size());
    for (auto const& folder : working_dirs)
        folders.emplace_back(folder);
    // There is no owner filter and no set order: projects of different managers can come back, and
    // one folder may have several. Folders are matched by their stored text, so callers need to
    // pass the same spelling.
    QueryBuilder builder("project");
    builder.and_filter("working_dir", "$in", Value(std::move(folders)));
    builder.and_filter("status", "$ne", Value("Deleted"));
    return tarn_orm::schema::find_as<model::project::Project>(context.models().project(),
        tarn_orm::query::build_query(std::move(builder)), &model::project::Project::decode_row);
}

} // namespace vela_engine::service::project
