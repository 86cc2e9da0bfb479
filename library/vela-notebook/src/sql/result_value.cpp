/*
 * Turns a finished query result into a dict of column names and per-column lists. Two passes over
 * the rows do this: the first decides, for columns of a wide integer type, whether their numbers
 * fit signed 64 bits, and the second converts the cells and appends them to their column's list.
 * The first pass has to finish before the second starts, because a single oversized cell changes
 * how its whole column is written.
 */
#include "sql/result_value.hpp"

#include <tarn_core/unreachable.hpp>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vela_notebook::sql {

namespace {

    namespace duckdb = platform::duckdb;

    // `std::from_chars` reports a number beyond the signed 64-bit range as an error, and the check
    // of `stop` turns down text with anything after the digits. So "9223372036854775807" parses,
    // while "9223372036854775808", "12a" and empty text give nothing.
    std::optional<std::int64_t> signed_number(std::string_view digits)
    {
        std::int64_t number = 0;
        auto const* end = digits.data() + digits.size();
        auto const [stop, error] = std::from_chars(digits.data(), end, number);
        if (error != std::errc {} || stop != end)
            return std::nullopt;
        return number;
    }

    bool fits_signed(std::uint64_t number)
    {
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }

    // The integer types wider than the signed 64-bit range: a column of them is one kind of value, integers when
    // every value fits, else the text of each value's digits.
    bool is_wide_integer(duckdb::ColumnType type)
    {
        return type == duckdb::ColumnType::UBigInt || type == duckdb::ColumnType::HugeInt
            || type == duckdb::ColumnType::UHugeInt;
    }

    // Nulls fall through to true, so a null does not turn its column into text.
    bool fits_signed(duckdb::Value const& cell)
    {
        if (auto const* number = std::get_if<std::uint64_t>(&cell))
            return fits_signed(*number);
        if (auto const* exact = std::get_if<duckdb::ExactNumber>(&cell))
            return signed_number(exact->text).has_value();
        return true;
    }

    // Expects a cell holding an unsigned 64-bit or an exact number; `std::get` throws on another
    // alternative. With `as_text` false the cell must already have passed `fits_signed`, because
    // the cast and the dereference of the parsed number rely on it.
    value::Value wide_integer(duckdb::Value cell, bool as_text)
    {
        if (auto const* number = std::get_if<std::uint64_t>(&cell))
            return as_text ? value::Value(std::to_string(*number)) : value::Value(static_cast<std::int64_t>(*number));
        auto& digits = std::get<duckdb::ExactNumber>(cell).text;
        if (as_text)
            return std::move(digits);
        return *signed_number(digits);
    }

    // The bridge writes timestamps with a space between date and time; ISO 8601 puts a "T" there.
    std::string iso_timestamp(duckdb::Timestamp timestamp)
    {
        auto text = duckdb::format_timestamp(timestamp);
        if (auto const space = text.find(' '); space != std::string::npos)
            text[space] = 'T';
        return text;
    }

    value::Value cell_value(duckdb::ColumnType type, duckdb::Value cell)
    {
        // A null cell can appear in a column of whatever type, and the `std::get` calls below
        // would throw on it, so it leaves before the switch.
        if (std::holds_alternative<duckdb::Null>(cell))
            return nullptr;
        switch (type) {
        case duckdb::ColumnType::Boolean:
            return std::get<bool>(cell);
        case duckdb::ColumnType::TinyInt:
        case duckdb::ColumnType::SmallInt:
        case duckdb::ColumnType::Integer:
        case duckdb::ColumnType::BigInt:
            return std::get<std::int64_t>(cell);
        case duckdb::ColumnType::UTinyInt:
        case duckdb::ColumnType::USmallInt:
        case duckdb::ColumnType::UInteger:
            // These types are at most 32 bits wide, so the cast cannot change the value.
            return static_cast<std::int64_t>(std::get<std::uint64_t>(cell));
        case duckdb::ColumnType::UBigInt:
        case duckdb::ColumnType::HugeInt:
        case duckdb::ColumnType::UHugeInt:
            // Non-null cells of these types go to `wide_integer`, and nulls have returned above,
            // so a cell gets here only if the caller's routing changes.
            assert(false && "wide integers are converted per column");
            return nullptr;
        // A double would round the digits and drop the scale's trailing zeros: 1.10 stays "1.10".
        case duckdb::ColumnType::Decimal:
            return std::move(std::get<duckdb::ExactNumber>(cell).text);
        case duckdb::ColumnType::Float:
        case duckdb::ColumnType::Double:
            return std::get<double>(cell);
        case duckdb::ColumnType::Varchar:
            return std::move(std::get<std::string>(cell));
        case duckdb::ColumnType::Blob:
            return value::Bytes(std::move(std::get<duckdb::Bytes>(cell).data));
        case duckdb::ColumnType::Date:
            return duckdb::format_date(std::get<duckdb::Date>(cell));
        case duckdb::ColumnType::Time:
            return duckdb::format_time(std::get<duckdb::Time>(cell));
        case duckdb::ColumnType::Timestamp:
            return iso_timestamp(std::get<duckdb::Timestamp>(cell));
        case duckdb::ColumnType::TimestampWithTimeZone:
            // Only the suffix is added; nothing is shifted here, so the timestamp has to be in UTC
            // already.
            return iso_timestamp(std::get<duckdb::Timestamp>(cell)) + "Z";
        case duckdb::ColumnType::Null:
        case duckdb::ColumnType::Unsupported:
            return nullptr;
        }
        // The cases above all return, so control gets here only for a type without a case.
        tarn_core::unreachable();
    }

} // namespace

value::Value data_frame_to_value(duckdb::QueryResult result)
{
    auto const column_count = result.columns.size();
    std::vector<value::List> series(column_count);
    for (auto& list : series)
        list.reserve(result.rows.size());
    std::vector<bool> as_text(column_count, false);
    for (std::size_t column = 0; column < column_count; ++column) {
        if (!is_wide_integer(result.columns[column].type))
            continue;
        // One value out of range decides for the column: a UBIGINT column of 1 and
        // 18446744073709551615 becomes "1" and "18446744073709551615". With no rows, or only
        // nulls, the flag stays false.
        as_text[column] = std::any_of(result.rows.begin(), result.rows.end(),
            [column](std::vector<duckdb::Value> const& row) { return !fits_signed(row[column]); });
    }
    // Each row appends one element to each list, nulls included, so index n of a series is row n
    // of the result. Cells are moved from, so the rows must not be read again afterwards.
    for (auto& row : result.rows) {
        for (std::size_t column = 0; column < column_count; ++column) {
            auto& cell = row[column];
            if (is_wide_integer(result.columns[column].type) && !std::holds_alternative<duckdb::Null>(cell)) {
                series[column].push_back(wide_integer(std::move(cell), as_text[column]));
                continue;
            }
            series[column].push_back(cell_value(result.columns[column].type, std::move(cell)));
        }
    }

    value::List names;
    value::Dict series_by_name;
    for (std::size_t column = 0; column < column_count; ++column) {
        // The name is needed twice, as list element and as key, so it is not moved here.
        names.emplace_back(result.columns[column].name);
        series_by_name.insert(result.columns[column].name, std::move(series[column]));
    }
    return value::Dict({ { "columns", std::move(names) }, { "series", std::move(series_by_name) } });
}

} // namespace vela_notebook::sql
