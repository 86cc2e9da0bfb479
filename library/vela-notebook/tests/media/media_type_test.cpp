/*
 * Checks that the name of each media kind reads back to the same kind, and that near misses are
 * refused with an error quoting the input.
 */
#include <vela_notebook/media/media_type.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using vela_notebook::media::MediaType;

TEST(MediaType, NamesReadBackExactly)
{
    // Relies on the codes running from 0 to count - 1 without a gap.
    for (std::uint8_t code = 0; code < MediaType::count; ++code) {
        MediaType const kind(static_cast<MediaType::Kind>(code));
        SCOPED_TRACE(std::string(kind.name()));
        auto const read = TARN_ASSERT_OK(MediaType::from_name(kind.name()));
        EXPECT_EQ(read, kind);
    }
    // Pins the numeric code, so renumbering the kinds fails here.
    EXPECT_EQ(TARN_ASSERT_OK(MediaType::from_name("inline-code")).code(), 11);
    EXPECT_EQ(MediaType(MediaType::Value).name(), "value");

    for (std::string_view const bad : { "Image", " image", "image ", "", "inline_code" }) {
        SCOPED_TRACE(std::string(bad));
        auto const read = MediaType::from_name(bad);
        ASSERT_TRUE(read.is_error());
        EXPECT_EQ(read.error().message(), "invalid media type `" + std::string(bad) + "`");
    }
}
