/*
 * Builds an INSERT statement from a JSON map and the model's columns and runs it on the writer
 * pool between hooks. before_insert runs ahead of rendering, before_query gets the finished
 * statement, and the after hooks see a context that already holds the row id and count.
 */
#include <tarn_orm/schema/insert.hpp>

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/model/model_hooks.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

namespace tarn_orm::schema {

tarn_core::Result<tarn_core::model::QueryContext> insert(Model const& model, tarn_core::json::Map values)
{
    auto const hooks = model.query_hooks();
    TARN_TRY(hooks.before_insert(values));
    auto const table = sql::quote_table_name(model.table_name());
    std::vector<std::string> names;
    std::vector<std::string> literals;
    names.reserve(model.columns().size());
    literals.reserve(model.columns().size());
    for (auto const& column : model.columns()) {
        // Skipped even when the map has a value, so the database assigns the number.
        if (column.default_value && *column.default_value == "auto_increment")
            continue;
        auto const* value = values.find(column.name);
        // A value the map lacks is left to the column's default.
        if (value == nullptr)
            continue;
        // Both lists grow together, which keeps each literal at the position of its column. Map
        // keys that match no column are ignored.
        names.push_back(sql::quote_identifier(column.name));
        literals.push_back(format_value(column, value, LiteralUse::Write));
    }
    // SQLite rejects an empty column list, so an insert without values needs the DEFAULT VALUES
    // form.
    auto statement = names.empty()
        ? fmt::format("INSERT INTO {} DEFAULT VALUES;", table)
        : fmt::format("INSERT INTO {} ({}) VALUES ({});", table, fmt::join(names, ", "), fmt::join(literals, ", "));

    auto context = TARN_TRY(hooks.before_query(statement));
    context.set_query(std::move(statement));
    auto const* pool = TARN_TRY(model.acquire_writer());
    auto const result = TARN_TRY(executor::execute(*pool, context.query()));
    context.set_last_insert_id(result.last_insert_rowid);
    context.set_query_result(result.rows_affected, result.rows_affected == 1);
    TARN_TRY(hooks.after_query(context));
    TARN_TRY(hooks.after_insert(context));
    // Checked after the hooks, so they also see an unexpected count. Returning the error does not
    // undo the write.
    if (result.rows_affected == 1)
        return context;
    auto message = fmt::format("{} rows are affected while it is expected to affect 1 row", result.rows_affected);
    TARN_WARN("tarn_orm::schema", { "message", message });
    return tarn_core::error::Error(std::move(message));
}

} // namespace tarn_orm::schema
