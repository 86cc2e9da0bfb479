/*
 * Passes the text to parse_date_time_text and turns a failure into an error with its message, or
 * the instant into a DateTime with the local offset.
 */
#include "tarn_core/datetime/from_str.hpp"

#include "datetime/text_parse.hpp"

namespace tarn_core::datetime {

Result<DateTime> date_time_from_str(std::string_view text)
{
    detail::ParsedInstant instant;
    auto const failure = detail::parse_date_time_text(text, instant);
    if (failure != detail::TextParseFailure::None)
        return error::Error(std::string(detail::text_parse_failure_message(failure)));
    return DateTime::from_unix(instant.unix_seconds, instant.nanoseconds);
}

} // namespace tarn_core::datetime
