/*
 * Checks trim_white_space against UTF-8 inputs: Unicode white space goes from both ends, while
 * inner spaces and malformed bytes stay.
 */
#include <tarn_core/text/white_space.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAndKeepsEverythingElse)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view trimmed;
    };
    // A malformed sequence stops the trimming on its side: "x \xE3\x80" keeps the space before the
    // cut-off bytes, whereas "\x80 x " still loses its last space.
    Case const cases[] = {
        { "empty", "", "" },
        { "only white space", " \t\r\n\v\f", "" },
        { "ASCII around", "  a b \t", "a b" },
        { "no-break and ideographic spaces", "\xC2\xA0x\xE3\x80\x80", "x" },
        { "line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x" },
        { "zero-width space is no white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx" },
        { "overlong form of a space is no white space", "\xC0\xA0x", "\xC0\xA0x" },
        { "a truncated sequence at the end is kept", "x \xE3\x80", "x \xE3\x80" },
        { "a lone continuation byte is kept", "\x80 x ", "\x80 x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarn_core::text::trim_white_space(c.text), c.trimmed);
    }
}

} // namespace
