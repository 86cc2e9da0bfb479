/*
 * Reads loosely typed JSON values, or the values under a map's key, as numbers, text, lists and
 * UUIDs. The map readers look up the key and mostly hand the value to the matching value reader; a
 * missing key gives nullopt, as does a kind the reader cannot use. The numeric and UUID readers
 * have a third outcome: a string that is present but does not parse gives an error inside the
 * optional. Lists held in one string are cut by helper::split_str_array, so commas within brackets
 * do not separate.
 */
#include "tarn_core/extension/json_value.hpp"

#include "tarn_core/text/white_space.hpp"
#include "text/parse_float.hpp"
#include "text/parse_integer.hpp"

#include <tarn_core/helper/str_array.hpp>
#include <tarn_core/json/write.hpp>
#include <tarn_core/unreachable.hpp>

#include <cmath>
#include <limits>

namespace tarn_core::extension {

namespace {

    using json::Kind;
    using json::Value;

    // A JSON number as a 64-bit float; none beyond the range (the text reads as infinity).
    std::optional<double> number_as_f64(json::Number const& number)
    {
        auto const parsed = text::parse_f64(number.text());
        if (parsed.is_error() || std::isinf(parsed.value()))
            return std::nullopt;
        return parsed.value();
    }

    // Nearest 32-bit float; beyond the largest float by half a step or more rounds to infinity, as IEEE rounding does
    // (a plain cast would be undefined there).
    float nearest_f32(double value)
    {
        constexpr double float_limit = 3.4028235677973366e38; // FLT_MAX plus half of its last step
        if (value >= float_limit)
            return std::numeric_limits<float>::infinity();
        if (value <= -float_limit)
            return -std::numeric_limits<float>::infinity();
        return static_cast<float>(value);
    }

    // Trimming comes before the empty check, so with both flags a blank piece is dropped, while
    // with drop_empty alone a piece of blanks stays. For " a,,b", trim alone gives "a", "" and
    // "b". The pieces are copied, so the result does not depend on the lifetime of the text.
    std::vector<std::string> split_pieces(std::string_view text, bool trim, bool drop_empty)
    {
        std::vector<std::string> pieces;
        for (auto piece : helper::split_str_array(text, ',')) {
            if (trim)
                piece = text::trim_white_space(piece);
            if (drop_empty && piece.empty())
                continue;
            pieces.emplace_back(piece);
        }
        return pieces;
    }

    // Also true for empty text and for dashes alone, since no other character is found; length and
    // grouping are not checked.
    bool is_all_zero(std::string_view text)
    {
        return text.find_first_not_of("0-") == std::string_view::npos;
    }

} // namespace

// The same bad content is treated differently by kind: the number -1 gives nullopt, while the
// string "-1" gives an error.
std::optional<Result<std::uint64_t>> JsonValueExt::parse_u64(Value const& value)
{
    if (value.is_number()) {
        auto parsed = text::parse_u64(value.as_number().text());
        if (parsed.is_error())
            return std::nullopt; // negative, fractional, with exponent or too large
        return Result<std::uint64_t>(parsed.value());
    }
    if (value.is_string()) {
        auto parsed = text::parse_u64(value.as_string());
        if (parsed.is_error())
            return Result<std::uint64_t>(error::Error::from_error(parsed.release_error()));
        return Result<std::uint64_t>(parsed.value());
    }
    return std::nullopt;
}

std::optional<Result<double>> JsonValueExt::parse_f64(Value const& value)
{
    if (value.is_number()) {
        auto const number = number_as_f64(value.as_number());
        if (!number)
            return std::nullopt;
        return Result<double>(*number);
    }
    if (value.is_string()) {
        // Unlike the number branch, no infinity check follows, so a string that parses to infinity
        // is returned as a value.
        auto parsed = text::parse_f64(value.as_string());
        if (parsed.is_error())
            return Result<double>(error::Error::from_error(parsed.release_error()));
        return Result<double>(parsed.value());
    }
    return std::nullopt;
}

// A blank string counts as absent, but a JSON null does not: it becomes the text "null".
std::optional<std::string> JsonValueExt::parse_string(Value const& value)
{
    switch (value.kind()) {
    case Kind::Number:
        return std::string(value.as_number().text());
    case Kind::String: {
        auto const trimmed = text::trim_white_space(value.as_string());
        if (trimmed.empty())
            return std::nullopt;
        return std::string(trimmed);
    }
    case Kind::Null:
    case Kind::Boolean:
    case Kind::Array:
    case Kind::Map:
        return json::write(value);
    }
    unreachable();
}

// An empty string still yields one empty piece, so the result is a list of one, not nullopt; "a,
// b" gives "a" and "b". Strings inside an array are trimmed but not split at commas, and elements
// of other kinds are skipped.
std::optional<std::vector<std::string>> JsonValueExt::parse_str_array(Value const& value)
{
    std::vector<std::string> pieces;
    if (value.is_string()) {
        pieces = split_pieces(value.as_string(), true, false);
    } else if (value.is_array()) {
        for (auto const& element : value.as_array()) {
            if (element.is_string())
                pieces.emplace_back(text::trim_white_space(element.as_string()));
        }
    }
    if (pieces.empty())
        return std::nullopt;
    return pieces;
}

// Unlike parse_str_array, the pieces of a string are not trimmed and empty ones are dropped: "a,
// b,," gives "a" and " b". Array elements go through parse_string, so numbers and nested values
// become text and blank strings vanish.
std::optional<std::vector<std::string>> JsonValueExt::parse_array(Value const& value)
{
    std::vector<std::string> pieces;
    if (value.is_string()) {
        pieces = split_pieces(value.as_string(), false, true);
    } else if (value.is_array()) {
        for (auto const& element : value.as_array()) {
            // Without this check parse_string would turn the element into the text "null".
            if (element.is_null())
                continue;
            if (auto text = parse_string(element))
                pieces.push_back(std::move(*text));
        }
    }
    if (pieces.empty())
        return std::nullopt;
    return pieces;
}

std::optional<Result<std::uint64_t>> JsonObjectExt::parse_u64(json::Map const& map, std::string_view key)
{
    auto const* value = map.find(key);
    if (!value)
        return std::nullopt;
    return JsonValueExt::parse_u64(*value);
}

std::optional<Result<float>> JsonObjectExt::parse_f32(json::Map const& map, std::string_view key)
{
    auto const* value = map.find(key);
    if (!value)
        return std::nullopt;
    if (value->is_number()) {
        auto const number = number_as_f64(value->as_number());
        if (!number)
            return std::nullopt;
        // A number that fits a double but not a float becomes infinity: 1e39 ends up here, whereas
        // 1e400 has already returned nullopt above.
        return Result<float>(nearest_f32(*number));
    }
    if (value->is_string()) {
        auto parsed = text::parse_f32(value->as_string());
        if (parsed.is_error())
            return Result<float>(error::Error::from_error(parsed.release_error()));
        return Result<float>(parsed.value());
    }
    return std::nullopt;
}

std::optional<std::string> JsonObjectExt::parse_string(json::Map const& map, std::string_view key)
{
    auto const* value = map.find(key);
    if (!value)
        return std::nullopt;
    return JsonValueExt::parse_string(*value);
}

std::optional<std::vector<std::string>> JsonObjectExt::parse_str_array(json::Map const& map, std::string_view key)
{
    auto const* value = map.find(key);
    if (!value)
        return std::nullopt;
    return JsonValueExt::parse_str_array(*value);
}

std::optional<Result<uuid::Uuid>> JsonObjectExt::parse_uuid(json::Map const& map, std::string_view key)
{
    auto const* value = map.find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    std::string_view text = value->as_string();
    constexpr std::string_view prefix = "urn:uuid:";
    // A repeated prefix is removed as well; the match is case-sensitive.
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    // Runs before the parse, so the nil UUID, an empty string and a bare prefix count as absent
    // rather than as a value or an error.
    if (is_all_zero(text))
        return std::nullopt;
    return uuid::Uuid::parse(text);
}

} // namespace tarn_core::extension
