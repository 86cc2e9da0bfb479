/*
 * Deletes the rows of one history table, activities or records, whose `updated_at` lies before a
 * cut-off day counted back in months from the local date. The statement is put together by hand,
 * so the function itself runs the model's hooks around it: before_query, execution, after_query.
 * The result is the number of rows the execution reports, or 0 when there is no cut-off day or a
 * hook cancels the statement.
 */
#include "vela_engine/service/purge.hpp"

#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/model.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/error.hpp>

#include <fmt/format.h>

#include <array>
#include <limits>
#include <string>
#include <string_view>

namespace vela_engine::service::purge {

tarn_core::Result<std::uint64_t> delete_outdated(History history, std::uint32_t months, Context const& context)
{
    if (months < minimum_months)
        return tarn_core::error::Error("keep at least 3 months of history");
    // A count past the calendar gives no cut-off day, and nothing is older than none.
    if (months > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return std::uint64_t { 0 };
    // The range test above keeps the cast and the negation inside `int`: 2147483647 becomes
    // -2147483647.
    auto const cutoff = model::add_months(model::local_date(context.now()), -static_cast<int>(months));
    if (!cutoff)
        return std::uint64_t { 0 };

    auto const& model = history == History::Activities ? context.models().activity() : context.models().record();
    auto const table = tarn_orm::sql::quote_table_name(model.table_name());
    auto const hooks = model.query_hooks();
    auto statement = fmt::format("DELETE FROM {} WHERE {}.`updated_at` < ?;", table, table);
    auto query = TARN_TRY(hooks.before_query(statement));
    if (query.cancelled())
        return std::uint64_t { 0 };
    query.set_query(std::move(statement));
    // The text needs a name of its own, because `arguments` holds only a view of it until the
    // statement has run.
    auto const cutoff_text = cutoff->to_string();
    query.add_argument(cutoff_text);
    auto const* pool = TARN_TRY(model.acquire_writer());
    std::array<std::string_view const, 1> const arguments { cutoff_text };
    auto const result = TARN_TRY(tarn_orm::executor::execute_with_arguments(*pool, query.query(), arguments));
    query.set_query_result(result.rows_affected, true);
    TARN_TRY(hooks.after_query(query));
    return result.rows_affected;
}

} // namespace vela_engine::service::purge
