/*
 * Writes the reading of a device's session timer to the session table and keeps the totals built
 * on it current. Session id and device id together pick the row: a known one is updated, with the
 * usage sums of its records, and an unknown one is inserted. The user's usage is refreshed last,
 * and all of this is one transaction. A separate query sums the same usage columns over every
 * stored session.
 */
#include "vela_engine/service/session.hpp"

#include "statements.hpp"

#include <vela_engine/model/session.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/service/record.hpp>
#include <vela_engine/service/user.hpp>

#include <vela_notebook/storage/service.hpp>

#include <tarn_orm/mutation/mutation.hpp>
#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

namespace vela_engine::service::session {

namespace {

    using model::session::Session;

    // Both ids must match, so a session id stored under another device counts as unknown. The
    // existence test and the update share this query and therefore mean the same row.
    tarn_orm::query::Query session_query(std::string_view device_id, TimerReading const& timer)
    {
        tarn_orm::query::QueryBuilder builder(Session::model_name);
        builder.and_filter("id", "$eq", timer.session_id.to_string());
        builder.and_filter("device_id", "$eq", std::string(device_id));
        return tarn_orm::query::build_query(std::move(builder));
    }

    std::string_view status_of(TimerReading const& timer)
    {
        return timer.paused ? "Inactive" : "Active";
    }

    // The cast drops fractions, so 59.9 seconds count as 59. A negative duration would turn into a
    // huge number when made unsigned and is stored as 0 instead.
    std::uint64_t whole_seconds(TimerReading const& timer)
    {
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(timer.usage_duration).count();
        return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
    }

    tarn_core::Result<void> update_session(
        std::string_view device_id, TimerReading const& timer, Context const& context)
    {
        auto const totals = TARN_TRY(record::sum_record_usage(timer.session_id, context));
        tarn_orm::mutation::MutationBuilder changes;
        // A column without a sum, as in a session that has no records, is not set and keeps its
        // stored value.
        if (totals) {
            for (auto const column : Session::fields().names_with("generated")) {
                if (auto const* value = totals->find(column))
                    changes.set(column, *value);
            }
        }
        // The start time and `created_at` are left out on purpose of the row's history: they stay
        // as the insert wrote them, while the end time moves on with each reading.
        changes.set("status", status_of(timer))
            .set("usage_duration", whole_seconds(timer))
            .set("end_time", context.now_text())
            .set("updated_at", context.now_text())
            .inc("version", 1);
        TARN_TRY(tarn_orm::schema::update_one(
            context.models().session(), session_query(device_id, timer), tarn_orm::mutation::build_mutation(changes)));
        return {};
    }

    // The record sums are not read here. They reach the row with the next reading, which finds it
    // and goes through update_session.
    tarn_core::Result<void> insert_session(
        std::string_view device_id, TimerReading const& timer, Context const& context)
    {
        Session session;
        session.id = timer.session_id;
        session.status = std::string(status_of(timer));
        session.device_id = std::string(device_id);
        session.start_time = timer.start_time;
        session.end_time = context.now();
        session.usage_duration = whole_seconds(timer);
        session.created_at = context.now();
        session.updated_at = context.now();
        TARN_TRY(session.insert(context.models()));
        return {};
    }

} // namespace

std::string const& device_identifier()
{
    return vela_notebook::storage::machine_id();
}

tarn_core::Result<void> record_session(std::string_view device_id, TimerReading const& timer, Context const& context)
{
    // The existence test belongs inside the transaction together with the write that depends on
    // its answer.
    return detail::in_transaction(context, [&]() -> tarn_core::Result<void> {
        auto const known
            = TARN_TRY(tarn_orm::schema::exists(context.models().session(), session_query(device_id, timer)));
        if (known)
            TARN_TRY(update_session(device_id, timer, context));
        else
            TARN_TRY(insert_session(device_id, timer, context));
        // This has to follow the session write, so that the refresh runs with the new reading in
        // place. If it fails, the session write is undone as well.
        return user::refresh_user_usage(device_id, context);
    });
}

tarn_core::Result<std::optional<tarn_core::json::Map>> sum_session_usage(Context const& context)
{
    tarn_orm::query::QueryBuilder builder(Session::model_name);
    auto columns = Session::fields().names_with("generated");
    // The duration comes from the timer and not from the record sums, so it is added to the
    // `generated` columns by hand. Each sum takes its column's name as alias.
    columns.emplace_back("usage_duration");
    for (auto const column : columns) {
        builder.aggregate(
            tarn_orm::query::Aggregation::of(tarn_orm::query::Aggregation::Kind::Sum, Session::model_name, column),
            column);
    }
    return tarn_orm::schema::find_map(context.models().session(), tarn_orm::query::build_query(std::move(builder)));
}

} // namespace vela_engine::service::session
