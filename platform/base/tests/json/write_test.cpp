/*
 * Checks JSON string writing in its plain form and in the form meant for embedding in a script.
 * Expected bytes are compared directly, and the output is also parsed again to show that the extra
 * escapes change the spelling but not the value. The last test repeats the check through
 * whole-value writing.
 */
#include "platform/base/json/write.hpp"

#include <platform/base/json/parse.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using platform::base::json::Embedding;
using platform::base::json::Map;
using platform::base::json::Value;

TEST(JsonWriteEmbedding, ScriptEscapesWhatCouldEndTheScript)
{
    struct Case {
        std::string text;
        std::string_view plain;
        std::string_view script;
    };
    // Script form escapes `<`, U+2028 and U+2029 and leaves `>` alone. U+2027 and U+202A sit just
    // outside that pair and stay as bytes. The invalid byte FF becomes U+FFFD in both forms.
    Case const cases[] = {
        { "</script><!--", R"("</script><!--")", R"("\u003c/script>\u003c!--")" },
        // `<` past the first eight bytes, found by the word-at-a-time scan.
        { "0123456789</b>", R"("0123456789</b>")", R"("0123456789\u003c/b>")" },
        { "a\xE2\x80\xA8"
          "b\xE2\x80\xA9",
            "\"a\xE2\x80\xA8"
            "b\xE2\x80\xA9\"",
            R"("a\u2028b\u2029")" },
        { "\xE2\x80\xA7 \xE2\x80\xAA", "\"\xE2\x80\xA7 \xE2\x80\xAA\"", "\"\xE2\x80\xA7 \xE2\x80\xAA\"" }, // neighbours
        { "bad\xFF<", "\"bad\xEF\xBF\xBD<\"", "\"bad\xEF\xBF\xBD\\u003c\"" },
        { "tab\t\"q\"", R"("tab\t\"q\"")", R"("tab\t\"q\"")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string plain;
        platform::base::json::write_string(plain, c.text);
        EXPECT_EQ(plain, c.plain);
        std::string script;
        platform::base::json::write_string(script, c.text, Embedding::Script);
        EXPECT_EQ(script, c.script);
        // Both read back as the same string.
        auto again = platform::base::json::parse(script);
        ASSERT_FALSE(again.is_error()) << again.error().message;
        auto plain_again = platform::base::json::parse(plain);
        ASSERT_FALSE(plain_again.is_error()) << plain_again.error().message;
        // Compared with each other and not with the input, because the case with an invalid byte
        // reads back as U+FFFD.
        EXPECT_EQ(again.value(), plain_again.value());
    }
}

TEST(JsonWriteString, EveryTextReadsBackUnchanged)
{
    // The length of 30 keeps the text after the embedded NUL, which would otherwise end it at four
    // bytes. Unlike the test above, these texts are valid UTF-8, so they can be compared with the
    // input itself.
    std::string const texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "lines\nand\ttabs\r",
        std::string("nul \0 bell \a escape \x1b delete \x7f", 30),
        "ünïcödé ✓ 𝔸 \xE2\x80\xA8",
        "<script>",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        for (auto embedding : { Embedding::Plain, Embedding::Script }) {
            std::string quoted;
            platform::base::json::write_string(quoted, text, embedding);
            auto parsed = platform::base::json::parse(quoted);
            ASSERT_FALSE(parsed.is_error()) << parsed.error().message;
            ASSERT_TRUE(parsed.value().is_string());
            EXPECT_EQ(parsed.value().as_string(), text);
        }
    }
}

TEST(JsonWriteEmbedding, ScriptAppliesToKeysAndNestedValues)
{
    Map map;
    map.insert_or_assign("<k>", Value(platform::base::json::Array { Value("</x>") }));
    EXPECT_EQ(platform::base::json::write(Value(map), Embedding::Script), R"({"\u003ck>":["\u003c/x>"]})");
    // Without the argument the plain form is used, so `<` is left as it is.
    EXPECT_EQ(platform::base::json::write(Value(map)), R"({"<k>":["</x>"]})");
}

} // namespace
