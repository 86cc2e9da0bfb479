/*
 * Runs tables of inputs through the JSON parser and the functions that append values, strings and
 * numbers to a string. Parsed documents are written back and compared as text, so one table checks
 * both directions. Written strings are also parsed again, to show that escaping never yields
 * malformed JSON.
 */
#include "page_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace platform::reactive::page_json {
namespace {

    TEST(PageJson, ParsesDocumentsAndRejectsMalformedOnes)
    {
        struct Case {
            std::string_view text;
            bool valid;
            std::string_view written; // the value written back, for valid documents
        };
        // In the first case the keys come back sorted, "a" before "b", while the number keeps its
        // spelling: -3e2 is not rewritten as -300. In the second, a surrogate pair joins into one
        // four-byte UTF-8 character; a lone half becomes U+FFFD, the bytes EF BF BD.
        Case const cases[] = {
            { R"({"b":{"d":true,"c":null},"a":[1,2.5,-3e2]})", true, R"({"a":[1,2.5,-3e2],"b":{"c":null,"d":true}})" },
            { R"("\u00e9\ud83d\ude00\n")", true, "\"\xC3\xA9\xF0\x9F\x98\x80\\n\"" },
            { R"("\ud83d")", true, "\"\xEF\xBF\xBD\"" }, // a lone surrogate
            { R"(["\ud83d</"])", true, "[\"\xEF\xBF\xBD\\u003c/\"]" },
            { " [ ] ", true, "[]" },
            { "", false, "" },
            { "[1,]", false, "" },
            { R"({"a" 1})", false, "" },
            { "01", false, "" },
            { "\"tab\tinside\"", false, "" },
            { "[1] x", false, "" },
            { std::string_view("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["), false, "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            auto value = parse(c.text);
            // A fatal assertion, because `*value` below may only be dereferenced when the parse
            // succeeded.
            ASSERT_EQ(value.has_value(), c.valid);
            if (c.valid) {
                std::string out;
                append_value(out, *value);
                EXPECT_EQ(out, c.written);
            }
        }
    }

    TEST(PageJson, NestsSixtyFourLevelsAtMost)
    {
        // Both texts are balanced, so depth alone decides: 64 open arrays pass and 65 fail.
        EXPECT_TRUE(parse(std::string(64, '[') + std::string(64, ']')).has_value());
        EXPECT_FALSE(parse(std::string(65, '[') + std::string(65, ']')).has_value());
    }

    TEST(PageJson, WritesStringsThatAnyScriptCanEmbed)
    {
        struct Case {
            std::string_view text;
            std::string_view written;
        };
        // `<` is escaped so that "</script>" inside a string cannot end the script element around
        // it. The byte FF never occurs in UTF-8 and becomes U+FFFD, while the valid two-byte C3 A9
        // passes through unescaped.
        Case const cases[] = {
            { "plain", R"("plain")" },
            { "quote \" back \\", R"("quote \" back \\")" },
            { "</script>", R"("\u003c/script>")" },
            { "\x01", R"("\u0001")" },
            { "bad \xFF byte", "\"bad \xEF\xBF\xBD byte\"" },
            { "\xE2\x80\xA8", R"("\u2028")" },
            { "\xC3\xA9", "\"\xC3\xA9\"" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            std::string out;
            append_string(out, c.text);
            EXPECT_EQ(out, c.written);
            EXPECT_TRUE(parse(out).has_value());
        }
    }

    TEST(PageJson, WritesNumbersAsTheyReadBack)
    {
        struct Case {
            double number;
            std::string_view written;
        };
        // JSON has no spelling for infinity or NaN, so both are written as null.
        Case const cases[] = {
            { 2.5, "2.5" },
            { -300, "-300" },
            { 0.1, "0.1" },
            { 1e21, "1e+21" },
            { std::numeric_limits<double>::infinity(), "null" },
            { std::numeric_limits<double>::quiet_NaN(), "null" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.written);
            std::string out;
            append_number(out, c.number);
            EXPECT_EQ(out, c.written);
        }
        std::string integers;
        // The smallest 64-bit integer has no positive counterpart, so code that negated it before
        // writing its digits would overflow.
        append_integer(integers, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(integers, "-9223372036854775808");
    }

} // namespace
} // namespace platform::reactive::page_json
