/*
 * Reads members out of the drive services' JSON answers and quotes text for requests. Missing
 * members and malformed documents come back as empty values, not as errors.
 */
#include "remote/json.hpp"

#include <platform/base/json/parse.hpp>
#include <platform/base/json/write.hpp>

namespace platform::storage::remote {

namespace {

    // Drive answers are shallow; the limit keeps a hostile answer from costing much.
    constexpr std::size_t max_answer_depth = 200;

} // namespace

std::string member_text(JsonValue const& value, std::string_view name)
{
    auto const* member = json::member(value, name);
    if (!member)
        return {};
    if (member->is_string())
        return member->as_string();
    // A number keeps its written digits, so large ids lose nothing to rounding. Other kinds, such
    // as null or a boolean, count as absent.
    if (member->is_number())
        return std::string(member->as_number().text());
    return {};
}

std::optional<std::uint64_t> member_count(JsonValue const& value, std::string_view name)
{
    auto const text = member_text(value, name);
    // Nineteen digits reach at most 9999999999999999999, which fits 64 bits, so the loop cannot
    // overflow. "-1" and "1.5" fail at their first non-digit.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t count = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return count;
}

std::optional<JsonValue> parse_json(std::string_view text)
{
    auto parsed = json::parse(text, json::ParseOptions { .max_nesting_depth = max_answer_depth });
    if (parsed.is_error())
        return std::nullopt;
    return parsed.release_value();
}

std::string json_quote(std::string_view text)
{
    std::string quoted;
    json::write_string(quoted, text);
    return quoted;
}

} // namespace platform::storage::remote
