/*
 * Checks base64 encoding and decoding in both directions on fixed pairs, and that malformed texts
 * are refused.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform::typst;

TEST(TypstBase64, EncodesAndDecodesTheStandardVectors)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    Case const cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { std::string_view("\xff\xfe\x00\x3f", 4), "//4APw==" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> const bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(base64::encode(bytes), c.text);
        auto decoded = base64::decode(c.text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(TypstBase64, RejectsMalformedText)
{
    // Covers wrong lengths, too much padding, text after padding, a foreign character, and padding
    // inside or in front.
    for (std::string_view text : { "Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9v!A==", "Zm=v", "=Zm9" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64::decode(text).has_value());
    }
}

} // namespace
