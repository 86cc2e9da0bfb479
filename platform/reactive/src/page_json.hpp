#pragma once

#include <platform/base/json/member.hpp>
#include <platform/base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The page protocol's JSON (batches going to the page, events and answers coming back), read and written with the
// platform's one JSON value in the protocol's settings.
namespace platform::reactive {

namespace json = platform::base::json;

namespace page_json {

    /// Reads one message; none when the text is not valid JSON or nests deeper than 64 levels. A lone surrogate
    /// reads as U+FFFD, as the page's own JSON reader has it.
    std::optional<json::Value> parse(std::string_view text);

    /// Appends `text` as a JSON string literal (quotes included) that a script can embed: `<`, U+2028 and U+2029
    /// are escaped; invalid UTF-8 bytes become U+FFFD.
    void append_string(std::string& out, std::string_view text);

    /// Appends an integer as a JSON number.
    void append_integer(std::string& out, std::int64_t number);

    /// Appends a number in the shortest form that reads back to the same double; null for infinities and NaN.
    void append_number(std::string& out, double number);

    /// Appends a value as JSON text, its strings escaped as `append_string` does.
    void append_value(std::string& out, json::Value const& value);

} // namespace page_json

} // namespace platform::reactive
