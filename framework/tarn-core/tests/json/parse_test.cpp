#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <string>
#include <string_view>

using tarn_core::json::parse;
using tarn_core::json::write;

TEST(JsonParse, RoundTripKeepsNumberTextAndOrdersKeys)
{
    struct Case {
        std::string_view input;
        std::string_view written;
    };
    Case const cases[] = {
        { R"( {"b": 1.50, "a": [1e5, -0, 0.1E-2, 12345678901234567890123], "c": {"z": null, "y": true}} )",
            R"({"a":[1e5,-0,0.1E-2,12345678901234567890123],"b":1.50,"c":{"y":true,"z":null}})" },
        { R"({"z":1,"Z":2,"é":3,"a":4,"":5})", R"({"":5,"Z":2,"a":4,"z":1,"é":3})" }, // byte order of the keys
        { R"({"k":1,"k":2,"j":0})", R"({"j":0,"k":2})" }, // the last duplicate stays
        { R"("\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t\u0001")", R"("é😀/\"\\\b\f\n\r\t\u0001")" },
        { R"("é😀 plain")", R"("é😀 plain")" },
        { "[]", "[]" },
        { "{}", "{}" },
        { "\t\r\n 0 \n", "0" },
        { "-1.5e+300", "-1.5e+300" },
        { "false", "false" },
        { R"(["\u0000"])", R"(["\u0000"])" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const value = TARN_ASSERT_OK(parse(c.input));
        auto const text = write(value);
        EXPECT_EQ(text, c.written);
        auto const again = TARN_ASSERT_OK(parse(text));
        EXPECT_EQ(again, value);
        EXPECT_EQ(write(again), text);
    }
}

TEST(JsonParse, RejectsMalformedTextWithAReason)
{
    struct Case {
        std::string_view name;
        std::string input;
        std::string_view message;
    };
    Case const cases[] = {
        { "empty", "", "invalid JSON: unexpected end of input at line 1 column 1" },
        { "blank", "  \n ", "invalid JSON: unexpected end of input at line 2 column 2" },
        { "trailing comma in array", "[1,\n 2,]", "invalid JSON: trailing comma at line 2 column 4" },
        { "trailing comma in map", R"({"a":1,})", "invalid JSON: trailing comma at line 1 column 8" },
        { "leading comma", "[,1]", "invalid JSON: unexpected character at line 1 column 2" },
        { "missing comma", "[1 2]", "invalid JSON: expected `,` or `]` at line 1 column 4" },
        { "missing colon", R"({"a" 1})", "invalid JSON: expected `:` at line 1 column 6" },
        { "unquoted key", "{a:1}", "invalid JSON: expected a string key at line 1 column 2" },
        { "unclosed array", "[1", "invalid JSON: unexpected end of input at line 1 column 3" },
        { "unclosed string", R"("abc)", "invalid JSON: unexpected end of input in a string at line 1 column 5" },
        { "second value", "1 2", "invalid JSON: unexpected characters after the value at line 1 column 3" },
        { "leading zero", "01", "invalid JSON: unexpected characters after the value at line 1 column 2" },
        { "plus sign", "+1", "invalid JSON: unexpected character at line 1 column 1" },
        { "bare dot", "1.", "invalid JSON: invalid number at line 1 column 1" },
        { "empty exponent", "1e+", "invalid JSON: invalid number at line 1 column 1" },
        { "nan", "NaN", "invalid JSON: unexpected character at line 1 column 1" },
        { "short literal", "tru", "invalid JSON: invalid literal at line 1 column 1" },
        { "single quotes", "'a'", "invalid JSON: unexpected character at line 1 column 1" },
        { "comment", "[1] // one", "invalid JSON: unexpected characters after the value at line 1 column 5" },
        { "control character", "\"a\tb\"", "invalid JSON: control character in a string at line 1 column 3" },
        { "unknown escape", R"("\x41")", "invalid JSON: invalid escape at line 1 column 3" },
        { "short unicode escape", R"("\u12")", "invalid JSON: invalid `\\u` escape at line 1 column 4" },
        { "lone high surrogate", R"("\ud83d")", "invalid JSON: lone high surrogate at line 1 column 8" },
        { "high surrogate then letter", R"("\ud83dx")", "invalid JSON: lone high surrogate at line 1 column 8" },
        { "high surrogate then non-low", R"("\ud83d\u0041")", "invalid JSON: lone high surrogate at line 1 column 14" },
        { "lone low surrogate", R"("\ude00")", "invalid JSON: lone low surrogate at line 1 column 8" },
        { "overlong UTF-8", "\"\xC0\x80\"", "invalid JSON: invalid UTF-8 at line 1 column 2" },
        { "UTF-8 surrogate", "\"\xED\xA0\x80\"", "invalid JSON: invalid UTF-8 at line 1 column 2" },
        { "UTF-8 above U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid JSON: invalid UTF-8 at line 1 column 2" },
        { "truncated UTF-8", "\"\xE2\x82\"", "invalid JSON: invalid UTF-8 at line 1 column 2" },
        { "lone continuation byte", "\"\x80\"", "invalid JSON: invalid UTF-8 at line 1 column 2" },
        { "invalid UTF-8 in a key", "{\"\xFF\":1}", "invalid JSON: invalid UTF-8 at line 1 column 3" },
        { "NUL after the value", std::string("1\0", 2),
            "invalid JSON: unexpected characters after the value at line 1 column 2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse(c.input);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

TEST(JsonParse, LimitsNestingDepth)
{
    auto const nested
        = [](std::size_t depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); };
    auto const deepest = nested(tarn_core::json::max_nesting_depth, '[', ']');
    TARN_ASSERT_OK(parse(deepest));

    std::string const too_deep[] = {
        nested(tarn_core::json::max_nesting_depth + 1, '[', ']'), nested(1'000'000, '[', ']'),
        std::string(1'000'000, '['), // never closed
    };
    for (auto const& text : too_deep) {
        SCOPED_TRACE(text.size());
        auto const parsed = parse(text);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message().substr(0, 32), "invalid JSON: nesting too deep a");
    }

    std::string maps;
    for (std::size_t level = 0; level <= tarn_core::json::max_nesting_depth; ++level)
        maps.append(R"({"a":)");
    auto const parsed = parse(maps);
    ASSERT_TRUE(parsed.is_error());
    EXPECT_EQ(parsed.error().message().substr(0, 32), "invalid JSON: nesting too deep a");
}
