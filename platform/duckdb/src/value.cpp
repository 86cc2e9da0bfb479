/*
 * Turns the column types and values of the DuckDB wrapper into text. format_value visits the value
 * variant and hands each alternative to the formatter for its kind. Dates and timestamps share one
 * helper for the calendar day, and times and timestamps share one for the clock time. The public
 * functions deal with the infinity sentinels and with negative timestamps before they call these
 * helpers. No state is kept between calls.
 */
#include "platform/duckdb/value.hpp"

#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform::duckdb {

namespace {

    // The year is astronomical: 0 stands for 1 BC and -1 for 2 BC. Month and day count from 1.
    struct CivilDate {
        std::int64_t year;
        unsigned month;
        unsigned day;
    };

    // Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days-to-civil algorithm).
    CivilDate civil_from_days(std::int64_t days)
    {
        // Moves day 0 to 0000-03-01. With years that start in March, the leap day comes last in
        // its year and needs no special case. Day 19782 becomes 739250, which is era 5, day_of_era
        // 8765.
        days += 719468;
        // Division truncates toward zero, so negative days are shifted first to round down. Day -1
        // lands in era -1, and day_of_era stays within 0 to 146096.
        std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
        auto const day_of_era = static_cast<unsigned>(days - era * 146097);
        unsigned const year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
        unsigned const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
        // Months count from March here. For day 19782, day_of_year is 365, so month_index is 11,
        // the day 29 and the month 2. January and February belong to the next calendar year, which
        // gives 2024-02-29.
        unsigned const month_index = (5 * day_of_year + 2) / 153;
        unsigned const day = day_of_year - (153 * month_index + 2) / 5 + 1;
        unsigned const month = month_index < 10 ? month_index + 3 : month_index - 9;
        std::int64_t const year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
        return { year, month, day };
    }

    std::string format_civil_date(std::int64_t days)
    {
        auto const date = civil_from_days(days);
        char buffer[48];
        // DuckDB writes years before 1 as "(BC)" with the year counted from 1 BC.
        if (date.year <= 0) {
            std::snprintf(buffer, sizeof buffer, "%04" PRId64 "-%02u-%02u (BC)", 1 - date.year, date.month, date.day);
            return buffer;
        }
        std::snprintf(buffer, sizeof buffer, "%04" PRId64 "-%02u-%02u", date.year, date.month, date.day);
        return buffer;
    }

    constexpr std::int64_t micros_per_second = 1'000'000;
    constexpr std::int64_t micros_per_day = 86'400 * micros_per_second;

    // Expects a count that is not negative. Hours are not wrapped, so a full day prints as
    // 24:00:00.
    std::string format_time_of_day(std::int64_t micros)
    {
        auto const seconds = micros / micros_per_second;
        auto const fraction = micros % micros_per_second;
        char buffer[32];
        // Whole seconds must leave here: the trimming of zeros below would turn "13:45:00.000000"
        // into "13:45:00." with a bare point.
        if (fraction == 0) {
            std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
            return buffer;
        }
        // The fraction is padded to six digits so that its leading zeros survive: 500 microseconds
        // give ".000500", then ".0005".
        std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%06" PRId64, seconds / 3600,
            seconds / 60 % 60, seconds % 60, fraction);
        // Like DuckDB, drop the fraction's trailing zeros: ".250000" is written ".25".
        std::string text(buffer);
        text.erase(text.find_last_not_of('0') + 1);
        return text;
    }

    std::string format_double(double number)
    {
        // NaN is the one value unequal to itself. It has to be caught first, because the
        // round-trip comparison below could never succeed for it.
        if (number != number)
            return "nan";
        if (number == std::numeric_limits<double>::infinity())
            return "inf";
        if (number == -std::numeric_limits<double>::infinity())
            return "-inf";
        // The shortest text that reads back as the same double.
        for (int precision = 1; precision <= 17; ++precision) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.*g", precision, number);
            // Precision grows until the text parses back to the same number: 0.1 stops at one
            // digit. Seventeen significant digits are enough for any finite IEEE double.
            if (std::strtod(buffer, nullptr) == number)
                return buffer;
        }
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", number);
        return buffer;
    }

    std::string format_bytes(Bytes const& bytes)
    {
        std::string text;
        for (auto byte : bytes.data) {
            // The backslash is escaped too, as \x5C, so a backslash in the output always begins an
            // escape. The bytes 00 FF 61 62 give \x00\xFFab.
            if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
                text += static_cast<char>(byte);
                continue;
            }
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
            text += buffer;
        }
        return text;
    }

} // namespace

std::string column_type_name(ColumnType type)
{
    // There is no default case, so a compiler can warn when an enumerator has no name here. A
    // value outside the enumeration fails the assertion; with NDEBUG set, reaching the end is
    // undefined behaviour.
    switch (type) {
    case ColumnType::Boolean:
        return "BOOLEAN";
    case ColumnType::TinyInt:
        return "TINYINT";
    case ColumnType::SmallInt:
        return "SMALLINT";
    case ColumnType::Integer:
        return "INTEGER";
    case ColumnType::BigInt:
        return "BIGINT";
    case ColumnType::UTinyInt:
        return "UTINYINT";
    case ColumnType::USmallInt:
        return "USMALLINT";
    case ColumnType::UInteger:
        return "UINTEGER";
    case ColumnType::UBigInt:
        return "UBIGINT";
    case ColumnType::HugeInt:
        return "HUGEINT";
    case ColumnType::UHugeInt:
        return "UHUGEINT";
    case ColumnType::Float:
        return "FLOAT";
    case ColumnType::Double:
        return "DOUBLE";
    case ColumnType::Decimal:
        return "DECIMAL";
    case ColumnType::Varchar:
        return "VARCHAR";
    case ColumnType::Blob:
        return "BLOB";
    case ColumnType::Date:
        return "DATE";
    case ColumnType::Time:
        return "TIME";
    case ColumnType::Timestamp:
        return "TIMESTAMP";
    case ColumnType::TimestampWithTimeZone:
        return "TIMESTAMP WITH TIME ZONE";
    case ColumnType::Null:
        return "NULL";
    case ColumnType::Unsupported:
        return "UNSUPPORTED";
    }
    assert(false && "unknown column type");
    __builtin_unreachable();
}

std::string format_date(Date date)
{
    // The largest int32 and its negative mark the infinities. They must be tested before the
    // conversion, which would print them as ordinary dates.
    if (date.days == std::numeric_limits<std::int32_t>::max())
        return "infinity";
    if (date.days == -std::numeric_limits<std::int32_t>::max())
        return "-infinity";
    return format_civil_date(date.days);
}

std::string format_time(Time time)
{
    return format_time_of_day(time.micros);
}

std::string format_timestamp(Timestamp timestamp)
{
    if (timestamp.micros == std::numeric_limits<std::int64_t>::max())
        return "infinity";
    if (timestamp.micros == -std::numeric_limits<std::int64_t>::max())
        return "-infinity";
    // Division truncates toward zero, so a moment before 1970 leaves a negative remainder. For
    // -500'000, day 0 and -500'000 become day -1 and 86'399'500'000, printed as 1969-12-31
    // 23:59:59.5.
    auto days = timestamp.micros / micros_per_day;
    auto micros = timestamp.micros % micros_per_day;
    if (micros < 0) {
        days -= 1;
        micros += micros_per_day;
    }
    return format_civil_date(days) + " " + format_time_of_day(micros);
}

std::string format_value(Value const& value)
{
    // Each alternative of the variant needs a callable overload, or std::visit does not compile.
    // Text is returned without quotes, so Null and the string "NULL" look the same.
    struct Formatter {
        std::string operator()(Null) const { return "NULL"; }
        std::string operator()(bool flag) const { return flag ? "true" : "false"; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(std::uint64_t number) const { return std::to_string(number); }
        std::string operator()(double number) const { return format_double(number); }
        std::string operator()(std::string const& text) const { return text; }
        std::string operator()(ExactNumber const& number) const { return number.text; }
        std::string operator()(Bytes const& bytes) const { return format_bytes(bytes); }
        std::string operator()(Date date) const { return format_date(date); }
        std::string operator()(Time time) const { return format_time(time); }
        std::string operator()(Timestamp timestamp) const { return format_timestamp(timestamp); }
    };
    return std::visit(Formatter {}, value);
}

} // namespace platform::duckdb
