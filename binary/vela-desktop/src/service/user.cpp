/*
 * Finds, creates and updates user rows through query and mutation builders. A device is tied to
 * its newest Active row, and the row is created when none is found. Form edits check every
 * submitted value they use before the single update is sent, so a rejected value leaves the row
 * untouched. The usage paths take session sums, turn them into counter columns and raise the row's
 * version. The fuller of the two also hands the stored counters to a rating callback inside the
 * same transaction.
 */
#include "vela_engine/service/user.hpp"

#include "counters.hpp"
#include "statements.hpp"

#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>
#include <vela_engine/service/session.hpp>

#include <tarn_orm/mutation/updates.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

namespace vela_engine::service::user {

namespace {

    using model::user::User;

    constexpr std::string_view target = "vela_engine::service::user";

    // The updated row decoded, or none when no row has the key. The update stays applied when decoding fails.
    tarn_core::Result<std::optional<User>> update_by_id_returning(tarn_orm::schema::Model const& table,
        tarn_core::uuid::Uuid const& id, tarn_orm::mutation::Mutation const& mutation)
    {
        auto row = TARN_TRY(detail::update_by_id(table, id, mutation));
        if (!row)
            return std::optional<User>();
        return std::optional(TARN_TRY(User::decode_row(*row)));
    }

    // Wraps the unsigned 64-bit counters explicitly, so that rating_counters can list them beside
    // fields that convert to a map entry directly.
    tarn_core::json::Value u64_value(std::uint64_t value)
    {
        return tarn_core::json::Value(value);
    }

} // namespace

// Several rows may match one device, so the newest created_at comes first. ensure_local_user and
// refresh_user_usage both select through this query; changing the filter or order here changes
// which row each of them picks.
tarn_orm::query::Query local_user_query(std::string_view device_id)
{
    tarn_orm::query::QueryBuilder builder(User::model_name);
    builder.and_filter("device_id", "$eq", std::string(device_id));
    builder.and_filter("status", "$eq", "Active");
    builder.order_desc("created_at");
    return tarn_orm::query::build_query(std::move(builder));
}

// A second call for the same device returns the row the first one inserted. Rows with a status
// other than Active do not count, so a device that has only such rows gets a new one.
tarn_core::Result<User> ensure_local_user(std::string_view device_id, Context const& context)
{
    auto const& table = context.models().user();
    if (auto found = TARN_TRY(tarn_orm::schema::find<User>(table, local_user_query(device_id), &User::decode_row)))
        return std::move(*found);

    User user;
    user.id = tarn_core::uuid::Uuid::now_v7();
    user.status = "Active";
    user.access_key_id = model::user::new_access_key_id();
    user.device_id = std::string(device_id);
    user.gender = "Unkown";
    user.scenarios = model::user::default_scenarios();
    user.created_at = context.now();
    user.updated_at = context.now();
    // Derived from created_at, so it has to follow that assignment.
    user.birthdate = model::local_date(user.created_at);
    // The result of the constraint check is passed on to insert_checked, so the row must be
    // complete by this point. A failed check returns before anything is inserted.
    auto const check = TARN_TRY(user.check_constraints(context.models()));
    TARN_TRY(model::insert_checked(table, check, user.serialize()));
    return user;
}

tarn_core::Result<std::optional<User>> load_dashboard_user(tarn_core::uuid::Uuid user_id, Context const& context)
{
    // A nil id means there is no user to look for, and the answer is none rather than an error,
    // without a query.
    if (user_id.is_nil())
        return std::optional<User>();
    tarn_orm::query::QueryBuilder builder(User::model_name);
    builder.and_filter("id", "$eq", user_id.to_string());
    return tarn_orm::schema::find<User>(
        context.models().user(), tarn_orm::query::build_query(std::move(builder)), &User::decode_row);
}

// Applies a partial edit: only name, signature and scenarios are read, absent keys keep their
// column, and other keys are ignored. An empty map succeeds without touching the row, while a map
// holding only ignored keys still goes on to the stamp and the update.
tarn_core::Result<void> update_user(tarn_core::uuid::Uuid user_id, tarn_core::json::Map values, Context const& context)
{
    if (values.empty())
        return {};
    using tarn_core::json::Value;
    tarn_orm::mutation::MutationBuilder changes;
    for (auto const field : { std::string_view("name"), std::string_view("signature") }) {
        auto const* value = values.find(field);
        if (value == nullptr)
            continue;
        // The form gives the typed text "null" as null: the field keeps what was typed.
        auto text = detail::submitted_text(value->is_null() ? Value("null") : *value);
        // Returning here drops the whole edit, including fields already put into the builder,
        // because nothing is sent before the end.
        if (!text)
            return detail::warn_and_fail(target, "invalid user data");
        changes.set(field, std::move(*text));
    }
    if (auto const* scenarios = values.find("scenarios")) {
        tarn_core::json::Array list;
        // A lone string is stored as a list of one: "a" becomes ["a"]. An array must hold strings
        // only and may be empty, which stores an empty list. Any other kind, null included, is
        // rejected.
        if (scenarios->is_string()) {
            list.push_back(*scenarios);
        } else if (scenarios->is_array()) {
            for (auto const& item : scenarios->as_array()) {
                if (!item.is_string())
                    return detail::warn_and_fail(target, "invalid user data");
                list.push_back(item);
            }
        } else {
            return detail::warn_and_fail(target, "invalid user data");
        }
        changes.set("scenarios", Value(std::move(list)));
    }
    detail::stamp(changes, context);
    tarn_orm::query::QueryBuilder builder(User::model_name);
    builder.and_filter("id", "$eq", user_id.to_string());
    auto const result = TARN_TRY(tarn_orm::schema::update_one(context.models().user(),
        tarn_orm::query::build_query(std::move(builder)), tarn_orm::mutation::build_mutation(std::move(changes))));
    // No changed row counts as an error here, unlike in refresh_user_usage and update_user_stats,
    // where a missing row passes silently.
    if (result.cancelled() || result.rows_affected() == 0)
        return tarn_core::error::Error("user not found");
    return {};
}

tarn_core::Result<void> refresh_user_usage(std::string_view device_id, Context const& context)
{
    auto const totals = TARN_TRY(session::sum_session_usage(context));
    // Without session sums the row stays as it is, its version and updated_at included.
    if (!totals)
        return {};
    tarn_orm::mutation::MutationBuilder changes;
    counters::set_user_counters(changes, *totals);
    // The increment is part of the mutation rather than a value read beforehand, so a row at
    // version 4 goes to 5 without being loaded first.
    changes.set("updated_at", context.now_text()).inc("version", 1);
    TARN_TRY(tarn_orm::schema::update_one(
        context.models().user(), local_user_query(device_id), tarn_orm::mutation::build_mutation(changes)));
    return {};
}

// Takes the figures from the decoded row, so the rating receives the stored totals, including
// columns the last update did not set.
tarn_core::json::Map rating_counters(User const& user)
{
    using tarn_core::json::MapEntry;
    return tarn_core::json::Map({
        MapEntry { "num_projects", user.num_projects },
        MapEntry { "num_qualified_projects", user.num_qualified_projects },
        MapEntry { "num_tasks", user.num_tasks },
        MapEntry { "num_qualified_tasks", user.num_qualified_tasks },
        MapEntry { "estimated_manhours", user.estimated_manhours },
        MapEntry { "actual_manhours", user.actual_manhours },
        MapEntry { "total_points", user.total_points },
        MapEntry { "input_tokens", u64_value(user.input_tokens) },
        MapEntry { "output_tokens", u64_value(user.output_tokens) },
        MapEntry { "total_tokens", u64_value(user.total_tokens) },
        MapEntry { "execution_count", u64_value(user.execution_count) },
        MapEntry { "total_execution_time", tarn_orm::schema::float_value(user.total_execution_time) },
        MapEntry { "usage_duration", u64_value(user.usage_duration) },
    });
}

// The sums, the user update and the rating run in one transaction, with upsert_rating called last
// because it needs the updated row. An error from any step is returned to in_transaction.
tarn_core::Result<void> update_user_stats(tarn_core::uuid::Uuid user_id, tarn_core::json::Map counters,
    DailyRatingUpsert const& upsert_rating, Context const& context)
{
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        // The session sums are read first and replace what the caller passed for the same columns.
        if (auto const totals = TARN_TRY(session::sum_session_usage(context))) {
            // Columns missing from the sums keep the caller's value. With num_tasks 3 and
            // input_tokens 10 passed in, and sums holding only input_tokens 50, the update gets 3
            // and 50.
            for (auto const& [name, value] : *totals)
                counters.insert_or_assign(name, value);
        }
        tarn_orm::mutation::MutationBuilder changes;
        counters::set_user_counters(changes, counters);
        changes.set("updated_at", context.now_text()).inc("version", 1);
        auto const updated = TARN_TRY(
            update_by_id_returning(context.models().user(), user_id, tarn_orm::mutation::build_mutation(changes)));
        // No row has this id: the call still succeeds, and no rating is written for a user that
        // does not exist.
        if (!updated)
            return {};
        return upsert_rating(context, user_id, rating_counters(*updated));
    });
}

} // namespace vela_engine::service::user
