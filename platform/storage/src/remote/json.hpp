#pragma once

#include <platform/base/json/member.hpp>
#include <platform/base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The drive services' JSON, read and written with the platform's one JSON value, and the readers of their answers.
namespace platform::storage::remote {

namespace json = platform::base::json;
using JsonValue = json::Value;

// The text of the string or number member `name` (a number as written); empty when there is none.
[[nodiscard]] std::string member_text(JsonValue const& value, std::string_view name);

// The member `name` as a count (a number of digits only, or a string of them).
[[nodiscard]] std::optional<std::uint64_t> member_count(JsonValue const& value, std::string_view name);

// Reads one JSON document; none for malformed text.
[[nodiscard]] std::optional<JsonValue> parse_json(std::string_view text);

// A JSON string literal of `text`, quotes included.
[[nodiscard]] std::string json_quote(std::string_view text);

} // namespace platform::storage::remote
