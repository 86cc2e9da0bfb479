/*
 * Tests how an image file becomes RGBA pixels and which images are accepted as an icon. The file
 * tests share a fixture whose temporary folder, named after the process id, exists only while one
 * test runs. One test writes a known PNG there, decodes it, compares every byte and passes the
 * result on to the icon check. The icon check is also tested alone, on images built in memory
 * whose size and byte count are chosen to break one rule or to satisfy them.
 */
#include "platform/webview/image.hpp"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace platform::webview {
namespace {

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = std::filesystem::temp_directory_path() / ("image-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_base);
    }
    void TearDown() override { std::filesystem::remove_all(m_base); }

    // A 3x2 image without alpha: red, green, blue / white, black, grey.
    std::filesystem::path write_rgb_png()
    {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
        guchar const colours[2][3][3] = {
            { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } },
            { { 255, 255, 255 }, { 0, 0, 0 }, { 128, 128, 128 } },
        };
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        // Rows are addressed through the stride because they may be padded: 3 pixels take 9 bytes,
        // yet with a stride of 12 the second row starts at byte 12.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[y * stride + x * 3 + c] = colours[y][x][c];
        auto path = m_base / "icon.png";
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
        return path;
    }

    std::filesystem::path m_base;
};

TEST_F(ImageFiles, DecodesToTightOpaqueRgba)
{
    auto image = decode_image(write_rgb_png());
    ASSERT_FALSE(image.is_error()) << image.error().message;
    EXPECT_EQ(image.value().width, 3u);
    EXPECT_EQ(image.value().height, 2u);
    // The source has no alpha, so a 255 follows each colour, and no row padding remains: 3 * 2 * 4
    // = 24 bytes.
    std::vector<std::uint8_t> const expected = {
        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, //
        255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255, //
    };
    EXPECT_EQ(image.value().pixels, expected);
    EXPECT_FALSE(check_icon(image.value()).is_error());
}

TEST_F(ImageFiles, FailsOnMissingOrUndecodableFiles)
{
    EXPECT_TRUE(decode_image(m_base / "missing.png").is_error());
    std::ofstream(m_base / "broken.ico") << "not an icon";
    auto broken = decode_image(m_base / "broken.ico");
    ASSERT_TRUE(broken.is_error());
    EXPECT_FALSE(broken.error().message.empty());
}

TEST(CheckIcon, RefusesEmptyHugeAndMismatchedImages)
{
    struct Case {
        char const* name;
        RgbaImage image;
    };
    // The 5000 pixel row carries its full 20000 bytes, so only its width can be refused. A 2x2
    // image needs 16 bytes, which 15 and 17 miss by one on either side.
    Case const cases[] = {
        { "no pixels", RgbaImage { 0, 0, {} } },
        { "zero height", RgbaImage { 4, 0, {} } },
        { "too wide", RgbaImage { 5000, 1, std::vector<std::uint8_t>(5000 * 4) } },
        { "short data", RgbaImage { 2, 2, std::vector<std::uint8_t>(15) } },
        { "long data", RgbaImage { 2, 2, std::vector<std::uint8_t>(17) } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_TRUE(check_icon(test.image).is_error());
    }
    EXPECT_FALSE(check_icon(RgbaImage { 2, 2, std::vector<std::uint8_t>(16) }).is_error());
}

} // namespace
} // namespace platform::webview
