#pragma once

// Readers of date, time and date-time texts, with the failure kinds of their messages. Numbers may be preceded by
// blanks; a year without sign has at most four digits, a signed year any number.

#include <cstdint>
#include <string_view>

namespace tarn_core::datetime::detail {

enum class TextParseFailure : std::uint8_t {
    None,
    OutOfRange,
    Impossible,
    NotEnough,
    Invalid,
    TooShort,
    TooLong,
    BadFormat,
};

/// The message of a failure ("input is out of range", ...); empty for `None`.
std::string_view text_parse_failure_message(TextParseFailure failure);

struct ParsedInstant {
    std::int64_t unix_seconds = 0;
    std::uint32_t nanoseconds = 0;
};

/// A calendar date "year-month-day" that exists.
TextParseFailure parse_calendar_date(std::string_view text);

/// A time of day "hour:minute", optionally ":second" with an optional decimal fraction; second 60 is a leap second.
TextParseFailure parse_time_of_day(std::string_view text);

/// A date-time text by length and content: 19 bytes "YYYY-MM-DDTHH:MM:SS" (UTC), 10 bytes a date (midnight UTC),
/// else a relaxed RFC 3339 text with an offset ("Z" appended when none is recognisable).
TextParseFailure parse_date_time_text(std::string_view text, ParsedInstant& instant);

} // namespace tarn_core::datetime::detail
