#pragma once

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/driver/value.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/result.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_orm::decode {

/// A failed reading of a result column: the column is missing ("no column found for name: <name>") or its value
/// does not read as the asked type ("error occurred while decoding column <index>: <cause>", where the index is
/// the bare column name for row maps and the name in double quotes for typed model fields).
class ColumnError {
public:
    static ColumnError not_found(std::string_view name);
    static ColumnError decode(std::string index, std::string cause);

    [[nodiscard]] std::string const& message() const { return m_message; }
    /// The cause of a decoding failure; none for a missing column.
    [[nodiscard]] std::optional<std::string> const& cause() const { return m_cause; }

private:
    ColumnError(std::string message, std::optional<std::string> cause);

    std::string m_message;
    std::optional<std::string> m_cause;
};

/// Text form of a column error, for `tarn_core::error::Error::from_error`.
std::string error_text(ColumnError const& error);
/// Cause of a column error, for `tarn_core::error::Error::from_error`.
std::optional<std::string> error_cause(ColumnError const& error);

/// The index form of a typed field: its name in double quotes.
std::string quoted_index(std::string_view name);

/// A time of day read from a column, with the nanoseconds of its second.
struct TimeOfDay {
    std::uint32_t hour;
    std::uint32_t minute;
    std::uint32_t second;
    std::uint32_t nanoseconds;
};

/// A calendar date read from a column.
struct CalendarDate {
    std::int64_t year;
    std::uint32_t month;
    std::uint32_t day;
};

/// The value of the first column named `name`; fails with `not_found` when the row has none.
tarn_core::Result<driver::SqlValue const*, ColumnError> column_value(driver::Row const& row, std::string_view name);

/// The value as UTF-8 text (NULL as the empty text, numbers as their digits); fails when the bytes are not UTF-8.
tarn_core::Result<std::string, ColumnError> read_text(driver::SqlValue const& value, std::string_view index);

/// The value's text read as "YYYY-MM-DD"; fails with the reason ("premature end of input", "input contains invalid
/// characters", "input is out of range", "trailing input").
tarn_core::Result<CalendarDate, ColumnError> read_date(driver::SqlValue const& value, std::string_view index);

/// The value's text read as "HH:MM", "HH:MM:SS" or "HH:MM:SS.fraction", optionally followed by "Z" or an offset
/// "+HH:MM" (dropped); fails with "invalid time: <text>".
tarn_core::Result<TimeOfDay, ColumnError> read_time(driver::SqlValue const& value, std::string_view index);

/// An instant: INTEGER as Unix seconds, REAL as a Julian day number, TEXT as "YYYY-MM-DD" and a time as in
/// `read_time` joined by " " or "T", optionally followed by "Z" or an offset "+HH:MM" (text without an offset is
/// UTC); given the machine's local offset. Fails with "invalid datetime: <text>".
tarn_core::Result<tarn_core::datetime::DateTime, ColumnError> read_datetime(
    driver::SqlValue const& value, std::string_view index);

/// "%Y-%m-%d".
std::string format_date(CalendarDate const& date);
/// "%H:%M:%S" and, when the second has a fraction, "." and 3, 6 or 9 digits, the fewest that hold it.
std::string format_time(TimeOfDay const& time);

} // namespace tarn_orm::decode
