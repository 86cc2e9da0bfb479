#include <platform/base/text/utf8.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace platform::base::text;

TEST(Utf8, ValidityAtTheBoundariesOfEachForm)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        bool valid;
        std::string_view replaced; // the text with invalid bytes as U+FFFD
    };
    Case const cases[] = {
        { "empty", "", true, "" },
        { "ASCII with NUL", std::string_view("a\0b", 3), true, std::string_view("a\0b", 3) },
        { "two bytes, lowest", "\xC2\x80", true, "\xC2\x80" },
        { "overlong two bytes", "\xC1\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "three bytes, lowest", "\xE0\xA0\x80", true, "\xE0\xA0\x80" },
        { "overlong three bytes", "\xE0\x9F\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "last before surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF" },
        { "surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "four bytes, highest", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF" },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "lead byte F5", "\xF5", false, "\xEF\xBF\xBD" },
        { "truncated", "ok\xE2\x82", false, "ok\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "lone continuation", "a\x80z", false, "a\xEF\xBF\xBDz" },
        { "mixed", "caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        auto const replaced = replace_invalid_utf8(c.text);
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_TRUE(is_valid_utf8(replaced));
    }
}

TEST(Utf8, AppendedCodePointsDecodeBack)
{
    for (char32_t code_point :
        { U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xD7FF', U'\xE000', U'\xFFFF', U'\x10000', U'\x10FFFF' }) {
        SCOPED_TRACE(static_cast<unsigned>(code_point));
        std::string text;
        append_utf8(text, code_point);
        auto const sequence = decode_utf8(text.data(), text.data() + text.size());
        EXPECT_EQ(sequence.length, text.size());
        EXPECT_EQ(sequence.code_point, code_point);
    }
}

// A prefix never ends inside a sequence: each limit that falls in a sequence goes back to its first byte.
TEST(Utf8, PrefixesEndAtCharacters)
{
    // "a", "é" (2 bytes), "€" (3 bytes), "𝄞" (4 bytes): sequences start at bytes 0, 1, 3 and 6 of 10.
    std::string_view const text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    struct Case {
        std::size_t limit;
        std::size_t length;
    };
    Case const cases[] = { { 0, 0 }, { 1, 1 }, { 2, 1 }, { 3, 3 }, { 4, 3 }, { 5, 3 }, { 6, 6 }, { 7, 6 }, { 8, 6 },
        { 9, 6 }, { 10, 10 }, { 50, 10 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(utf8_prefix(text, c.limit), text.substr(0, c.length));
    }
    // A run of stray continuation bytes is not a sequence: the cut goes back at most the three bytes one can hold.
    EXPECT_EQ(utf8_prefix("ab\x80\x80\x80\x80z", 5), "ab");
    EXPECT_EQ(utf8_prefix("ab\x80\x80\x80\x80\x80z", 6), "ab\x80");
}

} // namespace
