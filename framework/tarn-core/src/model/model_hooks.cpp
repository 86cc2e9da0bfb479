/*
 * Logs what happens around a model's query. before_query makes the context with a fresh id and a
 * start time, and the after hooks take that same context back, so the query id ties their entries
 * together. Failure shows only in the log: each after hook returns success even when the context
 * says the query failed.
 */
#include "tarn_core/model/model_hooks.hpp"

#include <tarn_core/mask.hpp>
#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/uuid.hpp>

#include <string>

namespace tarn_core::model {

namespace {
    constexpr std::string_view hook_target = "tarn_core::model::hook";
} // namespace

std::string query_outcome_message(std::optional<std::uint64_t> rows_affected)
{
    // An empty count means nobody recorded a result, which is kept apart from a recorded 0.
    if (!rows_affected)
        return "query result has not been recorded";
    if (*rows_affected == 0)
        return "no rows affected or fetched";
    if (*rows_affected == 1)
        return "only one row affected or fetched";
    return std::to_string(*rows_affected) + " rows affected or fetched";
}

std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed)
{
    // A negative span cast to unsigned would become a huge number, so it counts as 0. Parts of a
    // millisecond are dropped: 1,999,999 ns gives 1.
    if (elapsed.count() < 0)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

Result<QueryContext> ModelHooks::before_query(std::string_view sql) const
{
    // Read before the id is made and the statement is logged, so the time reported later includes
    // both.
    auto const start_time = QueryContext::Clock::now();
    QueryContext context(m_model_name, uuid::Uuid::now_v7(), start_time, m_secret_columns);
    TARN_DEBUG(hook_target, { "model_name", m_model_name }, { "query_id", context.query_id().to_string() },
        { "query", mask::loggable_statement(sql, m_secret_columns) });
    return context;
}

Result<void> ModelHooks::after_query(QueryContext const& context) const
{
    return after_query_at(context, QueryContext::Clock::now());
}

// Takes the end time from the caller, so the reported duration depends only on the arguments; a
// time before the start is logged as 0.
Result<void> ModelHooks::after_query_at(QueryContext const& context, QueryContext::Clock::time_point now) const
{
    TARN_INFO(hook_target, { "message", query_outcome_message(context.rows_affected()) },
        { "model_name", context.model_name() }, { "query_id", context.query_id().to_string() },
        { "query", mask::loggable_statement(context.query(), context.secret_columns()) },
        { "arguments", context.joined_arguments() },
        { "execution_time_millis", whole_milliseconds(now - context.start_time()) });
    return {};
}

Result<void> ModelHooks::after_save(QueryContext const& context) const
{
    if (!context.success())
        context.emit_query_log("fail to save a model into the table");
    return {};
}

Result<void> ModelHooks::after_select(QueryContext const& context) const
{
    if (!context.success())
        context.emit_query_log("fail to select the models from the table");
    return {};
}

Result<void> ModelHooks::after_update(QueryContext const& context) const
{
    if (!context.success())
        context.emit_query_log("fail to update the models in the table");
    return {};
}

} // namespace tarn_core::model
