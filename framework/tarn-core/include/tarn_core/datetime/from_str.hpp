#pragma once

#include <string_view>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/result.hpp>

namespace tarn_core::datetime {

/// Reads a date-time text, chosen by its length in bytes and content: 19 bytes "YYYY-MM-DDTHH:MM:SS" (UTC); 10 bytes
/// a date "YYYY-MM-DD" (midnight UTC); a text holding "+", " -" or a "-" past its first ten bytes, or ending in "Z", a
/// relaxed RFC 3339 date-time
/// ("T", "t" or a blank between date and time, an optional fraction, an offset "Z", "z", "UTC" in any case or
/// "±hh:mm", blanks before separators and at the end); any other text as the same with "Z" appended. The result
/// carries the machine's local offset. Fails with "input is out of range", "input contains invalid characters",
/// "premature end of input" or "trailing input" (years beyond ±9999 are out of range).
Result<DateTime> date_time_from_str(std::string_view text);

} // namespace tarn_core::datetime
