/*
 * Checks the Value type itself: its text form, whole or cut at a limit, the digits of its doubles,
 * the key order and return values of Dict, and what a clone shares with its original. to_string,
 * text_size and fmt must agree on one text form, so the tables compare them with the same kind of
 * literal texts.
 */
#include "vela_notebook/value/value.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using vela_notebook::value::Bytes;
using vela_notebook::value::Dict;
using vela_notebook::value::DictEntry;
using vela_notebook::value::List;
using vela_notebook::value::Value;

TEST(Value, TextForms)
{
    struct Case {
        Value value;
        std::string_view text;
    };
    // Quotes inside a text are not escaped, so the form is meant for reading and is not always
    // valid JSON. Bytes show as base64 in quotes, and a double without a fraction looks like an
    // integer.
    Case const cases[] = {
        { Value(), "null" },
        { Value(true), "true" },
        { Value(std::int64_t { -42 }), "-42" },
        { Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808" },
        { Value(1.0), "1" },
        { Value(0.5), "0.5" },
        { Value(-2.25), "-2.25" },
        { Value(1e20), "100000000000000000000" },
        { Value(1.5e-7), "0.00000015" },
        { Value(0.1), "0.1" },
        { Value(std::nan("")), "NaN" },
        { Value(std::numeric_limits<double>::infinity()), "inf" },
        { Value(-std::numeric_limits<double>::infinity()), "-inf" },
        { Value("say \"hi\""), "\"say \"hi\"\"" },
        { Value(Bytes(std::vector<std::uint8_t> { 1, 2, 3 })), "\"AQID\"" },
        { Value(List {}), "[]" },
        { Value(Dict {}), "{}" },
        { Value(List { Value("a"), Value(1) }), "[\"a\", 1]" },
        { Value(Dict({ { "b", Value(List { Value(true) }) }, { "a", Value() } })), "{\"a\": null, \"b\": [true]}" },
        { Value("<b>&"), "\"<b>&\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(c.value.to_string(), c.text);
        // The size is counted in bytes and must match the form that to_string really makes.
        EXPECT_EQ(c.value.text_size(), c.text.size());
    }
}

// A text form within a limit is the start of the whole form, cut between characters, and says whether it is whole.
TEST(Value, TextFormsWithinALimit)
{
    struct Case {
        std::string_view name;
        Value value;
        std::size_t limit;
        std::string_view text;
        bool whole;
    };
    // The whole form ["abc", 1] has 10 bytes, so a limit of 10 is enough and 9 loses the bracket.
    // In the case of the two-byte character, the quote and a take 2 bytes and the character would
    // end at 4, so a limit of 3 gives only 2 bytes.
    Case const cases[] = {
        { "fits", Value(List { Value("abc"), Value(1) }), 100, "[\"abc\", 1]", true },
        { "fits exactly", Value(List { Value("abc"), Value(1) }), 10, "[\"abc\", 1]", true },
        { "one byte short", Value(List { Value("abc"), Value(1) }), 9, "[\"abc\", 1", false },
        { "nothing", Value(1), 0, "", false },
        { "inside a text", Value(List { Value("abc"), Value(1) }), 4, "[\"ab", false },
        { "between the bytes of a character", Value("a\xC3\xA9"), 3, "\"a", false },
        { "inside a separator", Value(Dict({ { "k", Value(List { Value(1), Value(2), Value(3) }) } })), 9,
            "{\"k\": [1,", false },
        { "inside bytes", Value(Bytes(std::vector<std::uint8_t> { 1, 2, 3, 4, 5, 6 })), 5, "\"AQID", false },
        { "after the last item", Value(List { Value(1), Value(2) }), 5, "[1, 2", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // The text is not empty at the start, which shows that fmt appends and that its limit
        // counts only what it adds.
        std::string text(">");
        EXPECT_EQ(c.value.fmt(text, c.limit), c.whole);
        EXPECT_EQ(text, ">" + std::string(c.text));
    }
    // A value of a hundred megabytes gives its start without making its whole form; its size is counted alone.
    Value const huge(List { Value(std::string(50 << 20, 'x')), Value(Bytes(std::string(40 << 20, 'y'))) });
    std::string start;
    EXPECT_FALSE(huge.fmt(start, 16));
    EXPECT_EQ(start, "[\"xxxxxxxxxxxxxx");
    // [" text ", " base64 "]
    EXPECT_EQ(huge.text_size(), 2 + (std::size_t { 50 } << 20) + 4 + ((std::size_t { 40 } << 20) + 2) / 3 * 4 + 2);
}

TEST(Value, DoublesPrintTheirShortestRoundTripDigits)
{
    struct Case {
        double number;
        std::string_view text;
    };
    // Plain digits are used from 1e-7 up to just below 1e21, and an exponent outside that range.
    // Negative zero keeps its sign.
    Case const cases[] = {
        { 1e300 * 10, "1e+301" }, // not the 302 digits of the binary expansion
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        { std::numeric_limits<double>::denorm_min(), "5e-324" },
        { -1.5e-8, "-1.5e-8" },
        { 1e-7, "0.0000001" },
        { 123456789012345680000.0, "123456789012345680000" }, // 21 integral digits stay positional
        { 1e21, "1e+21" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1234.5678, "1234.5678" },
        { -0.0, "-0" },
        { 0.0, "0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto const text = Value(c.number).to_string();
        EXPECT_EQ(text, c.text);
        // -0.0 and 0.0 compare equal as doubles, so only the text check above proves the sign.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.number); // reads back as the same double
    }
}

TEST(Dict, KeepsKeyOrderAndLastOfRepeatedKeys)
{
    Dict dict({ { "b", Value(1) }, { "a", Value(2) }, { "b", Value(3) } });
    ASSERT_EQ(dict.size(), 2u);
    EXPECT_EQ(dict.begin()->key, "a");
    EXPECT_EQ(*dict.find("b"), Value(3));

    // insert returns the value it replaced, or nothing for a new key, and puts a new key in its
    // sorted place.
    EXPECT_EQ(dict.insert("c", Value(4)), std::nullopt);
    EXPECT_EQ(dict.insert("a", Value(5)), Value(2));
    std::string keys;
    for (auto const& entry : dict)
        keys += entry.key;
    EXPECT_EQ(keys, "abc");

    // take removes the entry and hands over its value, so the second call finds nothing.
    EXPECT_EQ(dict.take("b"), Value(3));
    EXPECT_EQ(dict.take("b"), std::nullopt);
    EXPECT_FALSE(dict.contains("b"));
}

TEST(Value, CopiesAreDeepExceptForSharedBytes)
{
    Bytes const bytes(std::string_view("abc"));
    Value original(Dict({ { "list", Value(List { Value(1) }) }, { "bytes", Value(bytes) } }));
    Value copy = original.clone();
    // Changes a list nested in the copy; a shallow copy would make the original grow too.
    copy.as_dict().find("list")->as_list().push_back(Value(2));
    EXPECT_EQ(original.as_dict().find("list")->as_list().size(), 1u);
    // Equal addresses, not just equal contents, show that the clone shares the buffer of the
    // bytes.
    EXPECT_EQ(copy.as_dict().find("bytes")->as_bytes().view().data(), bytes.view().data());
}
