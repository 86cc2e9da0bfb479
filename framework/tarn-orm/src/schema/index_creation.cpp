/*
 * Creates an index for each model column that has an index type, on the writer pool and only when
 * auto migration is on. The statements run one at a time, so an error ends the loop and later
 * columns get no index. The result is the largest row count a single statement reported, not the
 * number of indexes.
 */
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace tarn_orm::schema {

tarn_core::Result<std::uint64_t> create_indexes(Model const& model)
{
    auto const* pool = TARN_TRY(model.pools().acquire_writer_pool());
    if (!pool->auto_migration())
        return std::uint64_t { 0 };

    // SQLite takes the schema of a dotted table name on the index name and refuses it in the ON clause.
    std::string_view const table_name = model.table_name();
    // For `main.user` the prefix is the quoted `main` plus a dot and the bare name is `user`.
    auto const dot = table_name.rfind('.');
    std::string_view const bare_name = dot == std::string_view::npos ? table_name : table_name.substr(dot + 1);
    std::string const schema_prefix
        = dot == std::string_view::npos ? std::string() : sql::quote_table_name(table_name.substr(0, dot)) + ".";
    std::string const on_table
        = dot == std::string_view::npos ? sql::quote_table_name(table_name) : sql::quote_table_name(bare_name);

    std::uint64_t largest = 0;
    for (auto const& column : model.columns()) {
        if (!column.index_type)
            continue;
        // Column `email` of table `user` gives `user_email_index`. An index already under that
        // name is kept as it is, even if the column's type has since become "unique".
        auto const statement = fmt::format("CREATE {} INDEX IF NOT EXISTS {}{}_{}_index ON {} ({});",
            *column.index_type == "unique" ? "UNIQUE" : "", schema_prefix, bare_name, column.name, on_table,
            column.name);
        auto const executed = TARN_TRY(executor::execute(*pool, statement));
        largest = std::max(largest, executed.rows_affected);
    }
    return largest;
}

} // namespace tarn_orm::schema
