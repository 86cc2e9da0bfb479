#pragma once

#include <tarn_core/datetime/date.hpp>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>

#include <optional>
#include <string_view>

namespace vela_engine::model {

/// The local calendar date of `moment` (its own UTC offset applied).
[[nodiscard]] tarn_core::datetime::Date local_date(tarn_core::datetime::DateTime const& moment);

/// Today's local date.
[[nodiscard]] tarn_core::datetime::Date today();

/// `date` moved by whole calendar months, the day clamped to the last day of the month reached (31 May minus 3
/// months is 28 or 29 February); none when the year leaves 1 to 9999.
[[nodiscard]] std::optional<tarn_core::datetime::Date> add_months(tarn_core::datetime::Date const& date, int months);

/// Reads a calendar date "YYYY-MM-DD" (blanks allowed before each "-" and at the end). Fails with "premature end of
/// input", "input contains invalid characters", "input is out of range" or "trailing input".
tarn_core::Result<tarn_core::datetime::Date> parse_date(std::string_view text);

/// The JSON number of a 32-bit float in the shortest text that reads back as the same float; null when the value is
/// not finite.
[[nodiscard]] tarn_core::json::Value float_value(float value);

/// The stored text of a date-time ("%Y-%m-%d %H:%M:%S%.6f", UTC clock time) as a JSON text.
[[nodiscard]] tarn_core::json::Value date_time_value(tarn_core::datetime::DateTime const& moment);

} // namespace vela_engine::model
