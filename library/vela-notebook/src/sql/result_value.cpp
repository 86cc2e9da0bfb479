#include "sql/result_value.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <tarn_core/unreachable.hpp>
#include <utility>

namespace vela_notebook::sql {

namespace {

    namespace duckdb = platform::duckdb;

    value::Value integer_or_digits(std::string digits)
    {
        std::int64_t number = 0;
        auto const* end = digits.data() + digits.size();
        auto const [stop, error] = std::from_chars(digits.data(), end, number);
        if (error == std::errc {} && stop == end)
            return number;
        return digits;
    }

    value::Value unsigned_value(std::uint64_t number)
    {
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
        return std::to_string(number);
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
        case duckdb::ColumnType::UBigInt:
            return unsigned_value(std::get<std::uint64_t>(cell));
        case duckdb::ColumnType::HugeInt:
        case duckdb::ColumnType::UHugeInt:
            return integer_or_digits(std::move(std::get<duckdb::ExactNumber>(cell).text));
        case duckdb::ColumnType::Decimal:
            return std::strtod(std::get<duckdb::ExactNumber>(cell).text.c_str(), nullptr);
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
            return iso_timestamp(std::get<duckdb::Timestamp>(cell)) + "Z";
        case duckdb::ColumnType::Null:
        case duckdb::ColumnType::Unsupported:
            return nullptr;
        }
        tarn_core::unreachable();
    }

} // namespace

value::Value data_frame_to_value(duckdb::QueryResult result)
{
    auto const column_count = result.columns.size();
    std::vector<value::List> series(column_count);
    for (auto& list : series)
        list.reserve(result.rows.size());
    for (auto& row : result.rows) {
        for (std::size_t column = 0; column < column_count; ++column)
            series[column].push_back(cell_value(result.columns[column].type, std::move(row[column])));
    }

    value::List names;
    value::Dict series_by_name;
    for (std::size_t column = 0; column < column_count; ++column) {
        names.emplace_back(result.columns[column].name);
        series_by_name.insert(result.columns[column].name, std::move(series[column]));
    }
    return value::Dict({ { "columns", std::move(names) }, { "series", std::move(series_by_name) } });
}

} // namespace vela_notebook::sql
