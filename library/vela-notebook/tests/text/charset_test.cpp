/*
 * Checks that text in a named charset is decoded to UTF-8, and that the charset name is read out
 * of a content type.
 */
#include "text/charset.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;

TEST(Charset, DecodesNamedCharsetsToUtf8)
{
    struct Case {
        std::string_view bytes;
        std::string_view charset;
        std::string_view text;
    };
    // Byte E9 is U+00E9 in ISO-8859-1, so it becomes C3 A9; names match in either case.
    Case const cases[] = {
        { "caf\xE9", "ISO-8859-1", "caf\xC3\xA9" }, { "caf\xE9", "iso-8859-1", "caf\xC3\xA9" },
        { "\x80", "windows-1252", "\xE2\x82\xAC" }, { "a\xFF", "UTF-8", "a\xFF" }, // UTF-8 passes through as it is
        { "a\x81z", "windows-1252", "a\xEF\xBF\xBDz" }, // undefined in the set
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(TARN_ASSERT_OK(text::decode_charset(c.bytes, c.charset)), c.text);
    }
    auto const unknown = text::decode_charset("x", "no-such-set");
    ASSERT_TRUE(unknown.is_error());
    EXPECT_EQ(unknown.error().message(), "unsupported charset `no-such-set`");

    // The parameter name matches in any case; its value loses the quotes but keeps its own case.
    EXPECT_EQ(text::content_type_charset("text/plain; format=x; Charset=\"ISO-8859-1\""), "ISO-8859-1");
    EXPECT_EQ(text::content_type_charset("text/plain"), std::nullopt);
}
