/*
 * Checks the lenient readers that turn JSON values into numbers, text, lists and UUIDs. Most
 * tables feed JSON text through json() and compare the reader's result with an expected one. The
 * numeric and UUID readers have three outcomes, which outcome() flattens to text: nothing usable,
 * a value, or an error for a string that is present but malformed. The text and list readers know
 * only a result or none. The JsonObjectExt tests repeat the reading through a key of a map.
 */
#include <tarn_core/extension/json_value.hpp>
#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using tarn_core::extension::JsonObjectExt;
using tarn_core::extension::JsonValueExt;
using tarn_core::json::Map;
using tarn_core::json::Value;

namespace {

// A parse failure is recorded without stopping the test, since a fatal assertion cannot be used in
// a function that returns a value; the caller then goes on with a default Value.
Value json(std::string_view text)
{
    auto parsed = tarn_core::json::parse(text);
    EXPECT_FALSE(parsed.is_error()) << text;
    return parsed.is_error() ? Value() : parsed.release_value();
}

// "none", "ok:<value>" or "error:<message>", so one table column holds all three outcomes.
template<typename T> std::string outcome(std::optional<tarn_core::Result<T>> const& result)
{
    if (!result)
        return "none";
    if (result->is_error())
        return "error:" + std::string(result->error().message());
    // Chosen at compile time, because std::to_string has no overload for a UUID and that branch
    // would not compile for it.
    if constexpr (std::is_same_v<T, tarn_core::uuid::Uuid>)
        return "ok:" + result->value().to_string();
    else if constexpr (std::is_floating_point_v<T>)
        return "ok:" + std::to_string(static_cast<double>(result->value()));
    else
        return "ok:" + std::to_string(result->value());
}

using Texts = std::optional<std::vector<std::string>>;

} // namespace

TEST(JsonValueExt, ParseU64)
{
    struct Case {
        std::string_view json;
        std::string_view outcome;
    };
    // Number and string follow different rules. A JSON number must be written as an integer within
    // 64 bits, so 42.0 and 4e1 give none. A string that does not parse is an error instead:
    // 18446744073709551616, one above the maximum, is "none" as a number but "too large" as a
    // string.
    Case const cases[] = {
        { "42", "ok:42" },
        { "18446744073709551615", "ok:18446744073709551615" },
        { "18446744073709551616", "none" },
        { "42.0", "none" },
        { "4e1", "none" },
        { "-1", "none" },
        { R"("+42")", "ok:42" },
        { R"(" 42")", "error:invalid digit found in string" },
        { R"("")", "error:cannot parse integer from empty string" },
        { R"("18446744073709551616")", "error:number too large to fit in target type" },
        { "[1]", "none" },
        { "null", "none" },
        { "true", "none" },
        { "{}", "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(outcome(JsonValueExt::parse_u64(json(c.json))), c.outcome);
    }
}

TEST(JsonValueExt, ParseF64)
{
    struct Case {
        std::string_view json;
        std::string_view outcome;
    };
    // The expected texts have six decimals because std::to_string writes them so: 1.50 becomes
    // 1.500000. In a string one side of the point may be empty, as in "+.5" and "7.", but "." and
    // "e5" have no digit before the exponent and fail. Blanks are not trimmed.
    Case const cases[] = {
        { "1.50", "ok:1.500000" },
        { "-2e3", "ok:-2000.000000" },
        { "1e400", "none" }, // beyond the 64-bit range
        { "1e-400", "ok:0.000000" },
        { R"("2.5")", "ok:2.500000" },
        { R"("+.5")", "ok:0.500000" },
        { R"("7.")", "ok:7.000000" },
        { R"("1e5")", "ok:100000.000000" },
        { R"("Infinity")", "ok:inf" },
        { R"("-inf")", "ok:-inf" },
        { R"("")", "error:cannot parse float from empty string" },
        { R"(" 1")", "error:invalid float literal" },
        { R"("1,5")", "error:invalid float literal" },
        { R"("0x10")", "error:invalid float literal" },
        { R"("e5")", "error:invalid float literal" },
        { R"(".")", "error:invalid float literal" },
        { "false", "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(outcome(JsonValueExt::parse_f64(json(c.json))), c.outcome);
    }
    // JSON has no NaN literal, so the string Value is built directly. The check uses isnan because
    // NaN is unequal even to itself and its printed form may carry a sign.
    auto const nan = JsonValueExt::parse_f64(Value("NaN"));
    ASSERT_TRUE(nan.has_value() && !nan->is_error());
    EXPECT_TRUE(std::isnan(nan->value()));
}

TEST(JsonValueExt, ParseString)
{
    struct Case {
        std::string_view json;
        std::optional<std::string_view> text;
    };
    // Strings are trimmed, and one that is blank afterwards gives none. Other kinds give their
    // JSON text: null becomes the word "null", 1.50 keeps its trailing zero, and containers are
    // written without spaces and with object keys sorted, so {"z", "a"} comes out as a, z.
    Case const cases[] = {
        { "null", "null" },
        { "true", "true" },
        { "1.50", "1.50" },
        { R"("  padded\t")", "padded" },
        { R"("   ")", std::nullopt },
        { R"("")", std::nullopt },
        { R"("\u3000\u00a0wide\u2003")", "wide" }, // Unicode white space
        { R"("é")", "é" },
        { R"([1, "a", {"b": null}])", R"([1,"a",{"b":null}])" },
        { R"({"z": 1, "a": [true]})", R"({"a":[true],"z":1})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        auto const text = JsonValueExt::parse_string(json(c.json));
        // Fatal, so that *text below is read only when both sides hold a value.
        ASSERT_EQ(text.has_value(), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(*text, *c.text);
        }
    }
}

TEST(JsonValueExt, ParseStrArray)
{
    struct Case {
        std::string_view json;
        Texts texts;
    };
    // A string is split at commas outside brackets and each piece is trimmed: " x(1,2) , y" gives
    // "x(1,2)" and "y", and empty pieces stay. From an array only the string elements are taken,
    // so 5 is skipped. A result without elements becomes none, not an empty list.
    Case const cases[] = {
        { R"(" a , b ,,c")", std::vector<std::string> { "a", "b", "", "c" } },
        { R"(" x(1,2) , y")", std::vector<std::string> { "x(1,2)", "y" } },
        { R"("")", std::vector<std::string> { "" } }, // one empty piece
        { "\"x)\"", std::nullopt }, // the split gives no piece
        { R"([" a ", 5, "b"])", std::vector<std::string> { "a", "b" } },
        { "[]", std::nullopt },
        { "[1, null]", std::nullopt },
        { "3", std::nullopt },
        { "{}", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonValueExt::parse_str_array(json(c.json)), c.texts);
    }
}

TEST(JsonValueExt, ParseArray)
{
    struct Case {
        std::string_view json;
        Texts texts;
    };
    // The rules differ from parse_str_array. Pieces of a string keep their blanks, and empty ones
    // are dropped, so "a,,b" gives two. Array elements of other kinds are turned into text, 5 into
    // "5" and [1] into "[1]", while null and empty strings are left out. If nothing remains, the
    // result is none.
    Case const cases[] = {
        { R"("a,,b")", std::vector<std::string> { "a", "b" } },
        { R"(" a , b ")", std::vector<std::string> { " a ", " b " } },
        { R"(",,")", std::nullopt },
        { R"([null, " x ", 5, ""])", std::vector<std::string> { "x", "5" } },
        { R"([true, [1], {"k": "v"}])", std::vector<std::string> { "true", "[1]", R"({"k":"v"})" } },
        { "[null]", std::nullopt },
        { "7", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonValueExt::parse_array(json(c.json)), c.texts);
    }
}

TEST(JsonObjectExt, ReadsTheValueUnderAKey)
{
    // Declared without a reference, so the map is an object of its own and outlives the temporary
    // Value it is taken from.
    auto const map = json(R"({"n": 7, "s": " 8 ", "f": 0.1, "big": 1e300, "text": " hi ", "list": "a, b",
        "neg": -3, "Key": 1})")
                         .as_map();
    EXPECT_EQ(outcome(JsonObjectExt::parse_u64(map, "n")), "ok:7");
    // The string is " 8 " with its blanks, which the integer reader rejects just as it does
    // without a map.
    EXPECT_EQ(outcome(JsonObjectExt::parse_u64(map, "s")), "error:invalid digit found in string");
    EXPECT_EQ(outcome(JsonObjectExt::parse_u64(map, "neg")), "none");
    EXPECT_EQ(outcome(JsonObjectExt::parse_u64(map, "missing")), "none");
    EXPECT_EQ(outcome(JsonObjectExt::parse_u64(map, "key")), "none"); // keys compare byte for byte

    auto const f = JsonObjectExt::parse_f32(map, "f");
    ASSERT_TRUE(f && !f->is_error());
    // An exact comparison with the float literal: the result must be the float nearest to 0.1,
    // which differs from the double 0.1.
    EXPECT_EQ(f->value(), 0.1f);
    auto const big = JsonObjectExt::parse_f32(map, "big"); // fits a 64-bit float, rounds to infinity
    ASSERT_TRUE(big && !big->is_error());
    EXPECT_EQ(big->value(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(outcome(JsonObjectExt::parse_f32(map, "text")), "error:invalid float literal");

    EXPECT_EQ(JsonObjectExt::parse_string(map, "text"), "hi");
    EXPECT_EQ(JsonObjectExt::parse_string(map, "missing"), std::nullopt);
    EXPECT_EQ(JsonObjectExt::parse_str_array(map, "list"), (std::vector<std::string> { "a", "b" }));
}

TEST(JsonObjectExt, ParseUuid)
{
    struct Case {
        std::string_view text;
        std::string_view outcome;
    };
    // A lowercase "urn:uuid:" prefix is removed repeatedly, so the doubled one in the first row
    // still parses, and a text that is only the prefix counts as empty. Empty text and the
    // all-zero UUID both mean none. The uppercase prefix is not recognised, and the error quotes
    // the text as it was given.
    Case const cases[] = {
        { "urn:uuid:urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "ok:67e55044-10b1-426f-9247-bb680e5fe0c8" },
        { "67E55044-10B1-426F-9247-BB680E5FE0C8", "ok:67e55044-10b1-426f-9247-bb680e5fe0c8" },
        { "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "ok:67e55044-10b1-426f-9247-bb680e5fe0c8" },
        { "67e5504410b1426f9247bb680e5fe0c8", "ok:67e55044-10b1-426f-9247-bb680e5fe0c8" },
        { "00000000-0000-0000-0000-000000000000", "none" },
        { "", "none" },
        { "urn:uuid:", "none" },
        { "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
            "error:invalid UUID `URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8`" },
        { "not-a-uuid", "error:invalid UUID `not-a-uuid`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const map = Map::from_entry("id", Value(c.text));
        EXPECT_EQ(outcome(JsonObjectExt::parse_uuid(map, "id")), c.outcome);
    }
    // A value that is not a string is none rather than an error, so a caller cannot tell it from a
    // missing key by the outcome.
    auto const number = Map::from_entry("id", Value(5));
    EXPECT_EQ(outcome(JsonObjectExt::parse_uuid(number, "id")), "none");
}
