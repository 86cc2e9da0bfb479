/*
 * Creates the model's table on the writer pool if it is absent. With auto migration off it
 * succeeds at once and runs no hooks. Otherwise the before hook, the statement and the after hook
 * run in that order, and the first error ends the sequence.
 */
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/mask.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

namespace tarn_orm::schema {

tarn_core::Result<void> create_table(Model const& model)
{
    // Taken from the pools directly because Model::acquire_writer calls this function during
    // set-up while holding its lock, and would be entered again.
    auto const* pool = TARN_TRY(model.pools().acquire_writer_pool());
    if (!pool->auto_migration())
        return {};
    if (auto const& before = model.hooks().before_create_table)
        TARN_TRY(before());

    auto const primary_key_name = model.primary_key_name();
    std::vector<std::string> definitions;
    definitions.reserve(model.columns().size());
    for (auto const& column : model.columns())
        definitions.push_back(render_column_definition(column, primary_key_name));
    // A second loop is needed because SQLite wants table constraints after the last column
    // definition.
    for (auto const& column : model.columns()) {
        for (auto& clause : render_foreign_keys(column))
            definitions.push_back(std::move(clause));
    }
    auto const statement = fmt::format("CREATE TABLE IF NOT EXISTS {} (\n  {}\n);",
        sql::quote_table_name(model.table_name()), fmt::join(definitions, ",\n  "));

    auto executed = executor::execute(*pool, statement);
    if (executed.is_error()) {
        // The statement is masked with the model's secret columns before it is logged.
        TARN_ERROR("tarn_orm::schema",
            { "message",
                fmt::format(
                    "fail to execute `{}`", tarn_core::mask::loggable_statement(statement, model.secret_columns())) },
            { "table_name", model.table_name() });
        return executed.release_error();
    }
    if (auto const& after = model.hooks().after_create_table)
        TARN_TRY(after());
    return {};
}

} // namespace tarn_orm::schema
