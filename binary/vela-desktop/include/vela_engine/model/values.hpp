#pragma once

#include <tarn_core/datetime/date.hpp>
#include <tarn_core/datetime/date_time.hpp>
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

} // namespace vela_engine::model
