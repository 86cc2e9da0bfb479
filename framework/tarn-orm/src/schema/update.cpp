/*
 * Renders UPDATE and DELETE statements from a query and runs them on the writer pool. Each public
 * function calls its own before hook, renders the text, passes it to run_write and then calls its
 * own after hook. run_write adds the query hooks around the execution and takes a small predicate
 * that turns the row count into the success flag. Where the target rows cannot be named by a plain
 * WHERE, a sub-select picks their primary keys.
 */
#include <tarn_orm/schema/update.hpp>

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/mutation/updates.hpp>
#include <tarn_orm/query/filters.hpp>
#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/model/model_hooks.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

namespace tarn_orm::schema {

namespace {

    using tarn_core::model::QueryContext;

    // Runs a write statement on the writer pool; records the rows changed and `success` in the context.
    tarn_core::Result<QueryContext> run_write(Model const& model, tarn_core::model::ModelHooks const& hooks,
        std::string statement, bool (*succeeded)(std::uint64_t rows))
    {
        // The hook gets the statement before it is moved into the context, and an error from it
        // ends the call before a pool is acquired.
        auto context = TARN_TRY(hooks.before_query(statement));
        context.set_query(std::move(statement));
        auto const* pool = TARN_TRY(model.acquire_writer());
        auto const result = TARN_TRY(executor::execute(*pool, context.query()));
        context.set_query_result(result.rows_affected, succeeded(result.rows_affected));
        TARN_TRY(hooks.after_query(context));
        return context;
    }

    bool any_count(std::uint64_t)
    {
        return true;
    }

    // Zero rows also count as success: a query that matches nothing is not an error.
    bool at_most_one(std::uint64_t rows)
    {
        return rows <= 1;
    }

    // The key of the rows a sub-select picks, qualified so that a joined json_each's own `id` cannot answer.
    std::string selected_key(Model const& model)
    {
        return sql::quote_identifier(model.name()) + "." + std::string(model.primary_key_name());
    }

} // namespace

tarn_core::Result<QueryContext> update_one(
    Model const& model, query::Query const& query, mutation::Mutation const& mutation)
{
    auto const hooks = model.query_hooks();
    TARN_TRY(hooks.before_update(query, mutation));
    auto const key = model.primary_key_name();
    auto const source = format_table_source(model, query);
    auto const filters = query::format_filters(model, query);
    auto const set = mutation::format_updates(model, mutation);
    auto const sort = query::format_sort_order(query);
    // An UPDATE target cannot carry the JSON joins, so the joined form names only the aliased
    // table there and keeps the joins in the sub-select. Without joins `source` is just that
    // aliased table and serves in both places. LIMIT 1 sits in the sub-select because SQLite
    // accepts it on UPDATE itself only in some builds.
    auto statement = has_json_join(model, query)
        ? fmt::format("UPDATE {} SET {} WHERE {} IN (SELECT {} FROM {} {} {} LIMIT 1);",
            format_table_alias(model, query), set, key, selected_key(model), source, filters, sort)
        : fmt::format("UPDATE {} SET {} WHERE {} IN (SELECT {} FROM {} {} {} LIMIT 1);", source, set, key, key, source,
            filters, sort);
    auto context = TARN_TRY(run_write(model, hooks, std::move(statement), at_most_one));
    TARN_TRY(hooks.after_update(context));
    auto const rows = context.rows_affected().value_or(0);
    // More than one row can change only if several share the selected key. The after hooks have
    // run by then, with the success flag false, and the error does not undo the update.
    if (rows <= 1)
        return context;
    auto message = fmt::format("{} rows are affected while it is expected to affect at most 1 row", rows);
    TARN_WARN("tarn_orm::schema", { "message", message });
    return tarn_core::error::Error(std::move(message));
}

// The query's sort order and pagination are not used, so every row that matches the filters is
// updated.
tarn_core::Result<QueryContext> update_many(
    Model const& model, query::Query const& query, mutation::Mutation const& mutation)
{
    auto const hooks = model.query_hooks();
    TARN_TRY(hooks.before_update(query, mutation));
    auto const source = format_table_source(model, query);
    auto const filters = query::format_filters(model, query);
    auto const set = mutation::format_updates(model, mutation);
    // IN also absorbs repeats: a record whose list matches through two elements is selected twice
    // but updated once.
    auto statement = has_json_join(model, query)
        ? fmt::format("UPDATE {} SET {} WHERE {} IN (SELECT {} FROM {} {});", format_table_alias(model, query), set,
            model.primary_key_name(), selected_key(model), source, filters)
        : fmt::format("UPDATE {} SET {} {};", source, set, filters);
    auto context = TARN_TRY(run_write(model, hooks, std::move(statement), any_count));
    TARN_TRY(hooks.after_update(context));
    return context;
}

// Runs the select hooks, not the update ones, around the deletion. The context reports the number
// of rows removed, and 0 is still a success.
tarn_core::Result<QueryContext> delete_many(Model const& model, query::Query const& query)
{
    auto const hooks = model.query_hooks();
    TARN_TRY(hooks.before_select(query));
    // If filters, sort order and pagination all render to nothing, the plain form has no WHERE and
    // empties the table. A limit alone is enough to switch to the sub-select, which then picks the
    // keys to delete.
    auto const filters = query::format_filters(model, query);
    auto const sort = query::format_sort_order(query);
    auto const pagination = query::format_pagination(query);
    // DELETE takes neither joins nor, in every SQLite build, ORDER BY and LIMIT: those pick the rows in a sub-select.
    auto statement = has_json_join(model, query) || !sort.empty() || !pagination.empty()
        ? fmt::format("DELETE FROM {} WHERE {} IN (SELECT {} FROM {} {} {} {});", format_table_alias(model, query),
            model.primary_key_name(), selected_key(model), format_table_source(model, query), filters, sort, pagination)
        : fmt::format("DELETE FROM {} {};", format_table_alias(model, query), filters);
    auto context = TARN_TRY(run_write(model, hooks, std::move(statement), any_count));
    TARN_TRY(hooks.after_select(context));
    return context;
}

} // namespace tarn_orm::schema
