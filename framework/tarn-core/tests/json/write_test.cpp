/*
 * Pins the exact text that `write` produces, for strings that need escaping and for a map built in
 * memory. The first test also hands each written text to the parser, so the output has to be valid
 * JSON as well as byte-for-byte right. The second fixes the compact layout, the key order and the
 * number forms.
 */
#include "tarn_core/json/write.hpp"

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <string>
#include <string_view>

using tarn_core::json::Array;
using tarn_core::json::Map;
using tarn_core::json::Value;
using tarn_core::json::write;

TEST(JsonWrite, EscapesWhatJsonRequiresAndNothingMore)
{
    struct Case {
        std::string_view name;
        // Owns its bytes so that the row with \x00 can pass an explicit length of 4; a plain
        // literal would end at that first byte.
        std::string text;
        std::string_view written;
    };
    // In the invalid UTF-8 row each bad byte becomes its own U+FFFD (EF BF BD): FF, C3, E2 and 82
    // give four, even though E2 82 starts one cut-off character.
    Case const cases[] = {
        { "plain", "plain text of more than eight bytes", R"("plain text of more than eight bytes")" },
        { "quote and backslash", R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")" },
        { "short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { "other controls", std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"" },
        { "slash and non-ASCII", "a/é😀", "\"a/é😀\"" },
        { "invalid UTF-8", "ok\xFF\xC3(\xE2\x82", "\"ok\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "control after a long run", "0123456789abcdef\n", R"("0123456789abcdef\n")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const text = write(Value(c.text));
        EXPECT_EQ(text, c.written);
        TARN_ASSERT_OK(tarn_core::json::parse(text)); // whatever is written parses
    }
}

TEST(JsonWrite, WritesBuiltValuesCompactly)
{
    Map map;
    map.insert_or_assign("name", "cell");
    map.insert_or_assign("count", 3);
    map.insert_or_assign("ratio", 0.25);
    map.insert_or_assign("missing", nullptr);
    map.insert_or_assign("flags", Array { true, false, -7, std::uint64_t { 18446744073709551615ULL } });
    map.insert_or_assign("nested", Map::from_entry("k", Map()));
    // Keys come out sorted, not as inserted: "name" went in first, yet "count" leads.
    EXPECT_EQ(write(Value(std::move(map))),
        R"({"count":3,"flags":[true,false,-7,18446744073709551615],"missing":null,"name":"cell",)"
        R"("nested":{"k":{}},"ratio":0.25})");
}
