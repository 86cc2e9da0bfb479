/*
 * Reads, adds up and converts token counts. `token_stats_from_response` takes them from a
 * service's answer and leaves out what it cannot read, `parse_token_stats` turns such a dict into
 * a `TokenStats` and insists on input and output, and `token_stats_from_json` reads the stored
 * form, where all three counts are required. Sums stop at the largest 64-bit value instead of
 * wrapping round.
 */
#include "vela_notebook/chat/token_stats.hpp"

#include "chat/json_kind.hpp"
#include "chat/json_pointer.hpp"
#include "value/build.hpp"

#include <tarn_core/json/value.hpp>

#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace vela_notebook::chat {

namespace {

    using tarn_core::json::Value;

    // A JSON integer from 0 to 2^64 - 1: digits only, no sign, fraction or exponent.
    std::optional<std::uint64_t> json_count(Value const& json)
    {
        if (!json.is_number())
            return std::nullopt;
        auto const text = json.as_number().text();
        if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::uint64_t count = 0;
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        // Digits alone do not prove that the number fits: 18446744073709551616, one above the
        // maximum, is refused here as out of range.
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return count;
    }

    // The count at `first`, or at `second` when `first` does not resolve; none when the member found is no count.
    std::optional<std::uint64_t> usage_count(Value const& answer, std::string_view first, std::string_view second)
    {
        auto const* found = json_pointer(answer, first);
        if (!found && !second.empty())
            found = json_pointer(answer, second);
        if (!found)
            return std::nullopt;
        return json_count(*found);
    }

    // Dict integers are signed, so a negative one is turned away before the cast would make it a
    // huge count.
    std::optional<std::uint64_t> dict_count(value::Dict const& dict, std::string_view key)
    {
        auto const* found = dict.find(key);
        if (!found || !found->is_integer() || found->as_integer() < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(found->as_integer());
    }

    // The order matches both the `counts` array and the members of `TokenStats` as they are
    // initialised below; changing it would swap counts silently.
    constexpr std::array<std::string_view, 3> field_names { "input_tokens", "output_tokens", "total_tokens" };

    // Unlike the readers of service answers, this makes an unusable count an error, naming the
    // value found.
    Result<std::uint64_t> stored_count(Value const& json)
    {
        if (auto count = json_count(json))
            return *count;
        return error::Error("invalid type: " + describe_json(json) + ", expected u64");
    }

} // namespace

std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right)
{
    auto const sum = left + right;
    // Unsigned addition wraps, so a sum below an operand proves an overflow: the maximum plus 1
    // gives 0, which is less than `left`, and the maximum is returned.
    return sum < left ? std::numeric_limits<std::uint64_t>::max() : sum;
}

value::Dict TokenStats::to_dict() const
{
    value::Dict dict;
    value::dict_insert_number(dict, "input_tokens", input_tokens);
    value::dict_insert_number(dict, "output_tokens", output_tokens);
    value::dict_insert_number(dict, "total_tokens", total_tokens);
    return dict;
}

TokenStats& TokenStats::operator+=(TokenStats const& other)
{
    // Each count saturates by itself, and the total is added from the totals, not worked out again
    // from input and output.
    input_tokens = saturating_add(input_tokens, other.input_tokens);
    output_tokens = saturating_add(output_tokens, other.output_tokens);
    total_tokens = saturating_add(total_tokens, other.total_tokens);
    return *this;
}

value::Dict token_stats_from_response(tarn_core::json::Value const& answer)
{
    value::Dict dict;
    // Services name these counts in two ways; the second path is tried only when the first does
    // not resolve. A first member that is present but no count gives none.
    auto const input = usage_count(answer, "/usage/prompt_tokens", "/usage/input_tokens");
    auto const output = usage_count(answer, "/usage/completion_tokens", "/usage/output_tokens");
    // Image tokens are a part of the input, not a total, so an answer without a total gets input plus output.
    auto total = usage_count(answer, "/usage/total_tokens", {});
    // The second lookup tells an absent total from an unusable one. With 12 input and 30 output
    // tokens, an answer without a total gets 42, but one whose total is null or "42" gets no total
    // at all.
    if (!total && !json_pointer(answer, "/usage/total_tokens") && input && output)
        total = saturating_add(*input, *output);
    if (input)
        value::dict_insert_number(dict, "input_tokens", *input);
    if (output)
        value::dict_insert_number(dict, "output_tokens", *output);
    if (total)
        value::dict_insert_number(dict, "total_tokens", *total);
    return dict;
}

// Input and output are required, while a total that is missing, negative or not an integer is
// replaced by their sum.
Result<TokenStats> parse_token_stats(value::Dict answer)
{
    auto const input = dict_count(answer, "input_tokens");
    if (!input)
        return error::Error("invalid number of input tokens");
    auto const output = dict_count(answer, "output_tokens");
    if (!output)
        return error::Error("invalid number of output tokens");
    auto const total = dict_count(answer, "total_tokens").value_or(saturating_add(*input, *output));
    return TokenStats { *input, *output, total };
}

// Accepts a map with the three named fields or an array of exactly three counts in the order
// input, output, total. The total is taken as stored and not compared with the sum.
Result<TokenStats> token_stats_from_json(tarn_core::json::Value const& json)
{
    std::array<std::uint64_t, 3> counts {};
    if (json.is_map()) {
        // Fields are checked in table order, so the first one missing or invalid decides the
        // error. Other keys in the map are ignored.
        for (std::size_t index = 0; index < field_names.size(); ++index) {
            auto const* found = json.as_map().find(field_names[index]);
            if (!found)
                return error::Error("missing field `" + std::string(field_names[index]) + "`");
            counts[index] = TARN_TRY(stored_count(*found));
        }
        return TokenStats { counts[0], counts[1], counts[2] };
    }
    if (!json.is_array())
        return error::Error("invalid type: " + describe_json(json) + ", expected struct TokenStats");
    auto const& items = json.as_array();
    if (items.size() < 3) {
        return error::Error(
            "invalid length " + std::to_string(items.size()) + ", expected struct TokenStats with 3 elements");
    }
    if (items.size() > 3)
        return error::Error("invalid length " + std::to_string(items.size()) + ", expected fewer elements in array");
    for (std::size_t index = 0; index < counts.size(); ++index)
        counts[index] = TARN_TRY(stored_count(items[index]));
    return TokenStats { counts[0], counts[1], counts[2] };
}

} // namespace vela_notebook::chat
