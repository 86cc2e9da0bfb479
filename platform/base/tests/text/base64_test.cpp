/*
 * Checks Base64 in both directions: known pairs must encode and decode exactly, and malformed text
 * must fail with a precise message.
 */
#include <platform/base/text/base64.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using platform::base::text::base64_decode;
using platform::base::text::base64_encode;

TEST(Base64, EncodesAndDecodesTheStandardVectors)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    // The last row needs its explicit length because of the NUL byte, and it reaches the `/`
    // symbol of the standard alphabet.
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
        EXPECT_EQ(base64_encode(bytes), c.text);
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        auto decoded = base64_decode(c.text);
        ASSERT_FALSE(decoded.is_error()) << decoded.error().message;
        EXPECT_EQ(decoded.value(), bytes);
    }
}

TEST(Base64, RejectsMalformedOrNonCanonicalText)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Length must be a multiple of four, and padding may only end the final group, so "Zg==Zg=="
    // fails at offset 2. In "Zh==", h is 33, or 100001: its top two bits complete the byte and the
    // remaining 0001 is not zero.
    Case const cases[] = {
        { "Zg=", "invalid base64 length" },
        { "Zg", "invalid base64 length" },
        { "Z===", "invalid base64 symbol at offset 1" },
        { "Zg==Zg==", "invalid base64 symbol at offset 2" },
        { "Zm9v!A==", "invalid base64 symbol at offset 4" },
        { "Zm=v", "invalid base64 symbol at offset 2" },
        { "=Zm9", "invalid base64 symbol at offset 0" },
        { "Zh==", "invalid base64 padding" }, // the bits after the last byte must be zero
        { "Zm9=", "invalid base64 padding" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded.is_error());
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

} // namespace
