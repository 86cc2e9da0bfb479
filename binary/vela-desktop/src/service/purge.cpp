#include <vela_engine/model/tables.hpp>
#include <vela_engine/service/purge.hpp>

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

namespace chrono = std::chrono;

std::optional<chrono::year_month_day> months_before(chrono::year_month_day day, std::uint32_t months)
{
    if (months > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    // Months counted from year 0, so that the subtraction cannot wrap.
    auto const index = static_cast<std::int64_t>(static_cast<int>(day.year())) * 12
        + static_cast<std::int64_t>(static_cast<unsigned>(day.month())) - 1 - static_cast<std::int64_t>(months);
    auto const year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    auto const month = index - year * 12 + 1;
    if (year < static_cast<int>(chrono::year::min()) || year > static_cast<int>(chrono::year::max()))
        return std::nullopt;
    chrono::year_month const target { chrono::year(static_cast<int>(year)),
        chrono::month(static_cast<unsigned>(month)) };
    auto const last = chrono::year_month_day_last(target.year(), chrono::month_day_last(target.month())).day();
    chrono::year_month_day const result { target.year(), target.month(), day.day() < last ? day.day() : last };
    if (!result.ok())
        return std::nullopt;
    return result;
}

tarn_core::Result<std::uint64_t> delete_outdated(History history, std::uint32_t months, Context const& context)
{
    if (months < minimum_months)
        return tarn_core::error::Error("keep at least 3 months of history");
    auto const now = context.now();
    auto const local_days
        = chrono::floor<chrono::days>(chrono::sys_seconds(chrono::seconds(now.unix_seconds() + now.offset_seconds())));
    auto const cutoff = months_before(chrono::year_month_day(local_days), months);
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
    auto const cutoff_text = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(cutoff->year()),
        static_cast<unsigned>(cutoff->month()), static_cast<unsigned>(cutoff->day()));
    query.add_argument(cutoff_text);
    auto const* pool = TARN_TRY(model.acquire_writer());
    std::array<std::string_view const, 1> const arguments { cutoff_text };
    auto const result = TARN_TRY(tarn_orm::executor::execute_with_arguments(*pool, query.query(), arguments));
    query.set_query_result(result.rows_affected, true);
    TARN_TRY(hooks.after_query(query));
    return result.rows_affected;
}

} // namespace vela_engine::service::purge
