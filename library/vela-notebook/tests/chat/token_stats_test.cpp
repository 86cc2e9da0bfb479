/*
 * Checks the token counts of an answer on their way through the program.
 * `token_stats_from_response` takes them from a service's JSON into a `Dict`, `parse_token_stats`
 * turns such a `Dict` into a `TokenStats`, and `to_dict` goes back. The first is lenient and
 * leaves out what it cannot read, while the second fails without input and output counts. Sums
 * stop at the largest unsigned 64-bit number instead of wrapping around.
 */
#include "vela_notebook/chat/token_stats.hpp"

#include "support/print_value.hpp"

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <limits>

using namespace vela_notebook;
using namespace vela_notebook::chat;
using value::Dict;
using value::Value;

namespace {

tarn_core::json::Value json(std::string_view text)
{
    auto parsed = tarn_core::json::parse(text);
    EXPECT_FALSE(parsed.is_error()) << text;
    return parsed.is_error() ? tarn_core::json::Value() : parsed.release_value();
}

TEST(TokenStatsFromResponse, ReadsTheUsageMembersOfEveryForm)
{
    struct Case {
        std::string_view answer;
        Dict expected;
    };
    // `prompt_tokens` is looked at before `input_tokens`, and `completion_tokens` before
    // `output_tokens`. A count must be written as a whole number, so `12.0` and `1e2` are dropped.
    // The total is added up only when both counts are known and `total_tokens` is absent: a null
    // total is not replaced by 1 + 2. The number 18446744073709551616 is 2^64, one more than fits,
    // and is dropped too.
    Case const cases[] = {
        { R"({"usage":{"prompt_tokens":10,"completion_tokens":20,"total_tokens":30}})",
            Dict({ { "input_tokens", Value(10) }, { "output_tokens", Value(20) }, { "total_tokens", Value(30) } }) },
        // Image tokens are no total: the total is input plus output.
        { R"({"usage":{"input_tokens":1200,"output_tokens":15,"image_tokens":1100}})",
            Dict(
                { { "input_tokens", Value(1200) }, { "output_tokens", Value(15) }, { "total_tokens", Value(1215) } }) },
        { R"({"choices":[]})", Dict() },
        { R"({"usage":{"image_tokens":4}})", Dict() },
        // A first member that is no count hides the second one.
        { R"({"usage":{"prompt_tokens":12.0,"input_tokens":12,"completion_tokens":1}})",
            Dict({ { "output_tokens", Value(1) } }) },
        { R"({"usage":{"prompt_tokens":-1,"completion_tokens":"2","output_tokens":2}})", Dict() },
        { R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":null}})",
            Dict({ { "input_tokens", Value(1) }, { "output_tokens", Value(2) } }) },
        { R"({"usage":{"prompt_tokens":1e2,"completion_tokens":2}})", Dict({ { "output_tokens", Value(2) } }) },
        // Counts past the signed range are kept as their digits; a sum past 2^64 - 1 stays at it.
        { R"({"usage":{"prompt_tokens":18446744073709551615,"completion_tokens":1}})",
            Dict({ { "input_tokens", Value("18446744073709551615") }, { "output_tokens", Value(1) },
                { "total_tokens", Value("18446744073709551615") } }) },
        { R"({"usage":{"prompt_tokens":18446744073709551616,"completion_tokens":1}})",
            Dict({ { "output_tokens", Value(1) } }) },
        { R"({"usage":[1,2]})", Dict() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(token_stats_from_response(json(c.answer)), c.expected);
    }
}

// The total is optional: when it is missing, negative or a text, 5 + 7 = 12 takes its place. A
// valid total is kept even if it does not match, as the 3 shows.
TEST(ParseTokenStats, NeedsInputAndOutputCounts)
{
    struct Case {
        Dict answer;
        std::optional<TokenStats> stats;
        std::string_view message;
    };
    // Twice this value is 2^64 - 2, which still fits the unsigned type, so the sum is exact and
    // not cut off.
    auto const max = std::numeric_limits<std::int64_t>::max();
    Case const cases[] = {
        { Dict({ { "input_tokens", Value(5) }, { "output_tokens", Value(7) } }), TokenStats { 5, 7, 12 }, "" },
        { Dict({ { "input_tokens", Value(5) }, { "output_tokens", Value(7) }, { "total_tokens", Value(-1) } }),
            TokenStats { 5, 7, 12 }, "" },
        { Dict({ { "input_tokens", Value(5) }, { "output_tokens", Value(7) }, { "total_tokens", Value("99") } }),
            TokenStats { 5, 7, 12 }, "" },
        { Dict({ { "input_tokens", Value(5) }, { "output_tokens", Value(7) }, { "total_tokens", Value(3) } }),
            TokenStats { 5, 7, 3 }, "" },
        { Dict({ { "input_tokens", Value(max) }, { "output_tokens", Value(max) } }),
            TokenStats { std::uint64_t(max), std::uint64_t(max), 2 * std::uint64_t(max) }, "" },
        { Dict(), std::nullopt, "invalid number of input tokens" },
        { Dict({ { "input_tokens", Value("5") }, { "output_tokens", Value(7) } }), std::nullopt,
            "invalid number of input tokens" },
        { Dict({ { "input_tokens", Value(-5) }, { "output_tokens", Value(7) } }), std::nullopt,
            "invalid number of input tokens" },
        { Dict({ { "input_tokens", Value(5) }, { "output_tokens", Value(7.0) } }), std::nullopt,
            "invalid number of output tokens" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto const parsed = parse_token_stats(c.answer);
        // `message` is empty for the rows that have `stats`, so the expected result decides which
        // branch runs.
        if (c.stats) {
            EXPECT_EQ(TARN_ASSERT_OK(parsed), *c.stats);
        } else {
            ASSERT_TRUE(parsed.is_error());
            EXPECT_EQ(parsed.error().message(), c.message);
        }
    }
}

TEST(TokenStats, DictKeepsCountsPastTheSignedRangeAsDigits)
{
    // 2^63 = 9223372036854775808 is the first count that a signed 64-bit integer cannot hold.
    auto const dict = TokenStats { 1, 2, std::uint64_t(1) << 63 }.to_dict();
    EXPECT_EQ(dict,
        Dict({ { "input_tokens", Value(1) }, { "output_tokens", Value(2) },
            { "total_tokens", Value("9223372036854775808") } }));
    // Read back, the digit form is no integer, so the total falls back to the sum.
    EXPECT_EQ(TARN_ASSERT_OK(parse_token_stats(dict)), (TokenStats { 1, 2, 3 }));
}

TEST(TokenStats, SumsSaturate)
{
    auto const max = std::numeric_limits<std::uint64_t>::max();
    // The first addition brings the output to the limit exactly, (max - 1) + 1, and pushes the
    // total over it, 10 + max. The second adds 5 to an output already at the limit, which must
    // stay there.
    TokenStats sum { 1, max - 1, 10 };
    sum += TokenStats { 2, 1, max };
    EXPECT_EQ(sum, (TokenStats { 3, max, max }));
    sum += TokenStats { 0, 5, 0 };
    EXPECT_EQ(sum, (TokenStats { 3, max, max }));
}

// Unlike `parse_token_stats`, this reader needs the total as well and does not work it out. The
// sequence form is read by position as input, output, total and must have exactly three elements,
// while the map form skips members it does not know.
TEST(TokenStatsFromJson, ReadsTheMapAndTheSequenceForms)
{
    struct Case {
        std::string_view json;
        std::optional<TokenStats> stats;
        std::string_view message;
    };
    Case const cases[] = {
        { R"({"input_tokens":1,"output_tokens":2,"total_tokens":4,"extra":true})", TokenStats { 1, 2, 4 }, "" },
        { "[1,2,4]", TokenStats { 1, 2, 4 }, "" },
        { R"({"input_tokens":1,"output_tokens":2})", std::nullopt, "missing field `total_tokens`" },
        { "[1,2]", std::nullopt, "invalid length 2, expected struct TokenStats with 3 elements" },
        { "[1,2,3,4]", std::nullopt, "invalid length 4, expected fewer elements in array" },
        { R"([1,"2",3])", std::nullopt, "invalid type: string \"2\", expected u64" },
        { R"({"input_tokens":-1,"output_tokens":2,"total_tokens":3})", std::nullopt,
            "invalid type: integer `-1`, expected u64" },
        { "true", std::nullopt, "invalid type: boolean `true`, expected struct TokenStats" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        auto const read = token_stats_from_json(json(c.json));
        if (c.stats) {
            EXPECT_EQ(TARN_ASSERT_OK(read), *c.stats);
        } else {
            ASSERT_TRUE(read.is_error());
            EXPECT_EQ(read.error().message(), c.message);
        }
    }
}

} // namespace
