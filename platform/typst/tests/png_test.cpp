/*
 * Checks svg_to_png by the images it makes and the errors it returns. Rendered bytes go to
 * decode_png, where cairo pulls them from memory through read_from, and pixel then samples the
 * decoded surface. The library-loading test runs in a child process, since its first step needs a
 * process in which nothing has been rendered. The last test matches each refusal to a part of its
 * message.
 */
#include "platform/typst/png.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <test_support/library_loaded.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace platform::typst;

constexpr std::uint8_t png_signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// Holds a reference, so the byte vector must outlive the reader. The position never passes the end
// of the vector.
struct PngReader {
    std::vector<std::uint8_t> const& bytes;
    std::size_t position = 0;
};

cairo_status_t read_from(void* closure, unsigned char* data, unsigned int length)
{
    auto& reader = *static_cast<PngReader*>(closure);
    // Subtracting first cannot wrap, because position stays within the size. With 10 bytes and
    // position 8, a request for 4 fails whole and copies nothing.
    if (reader.bytes.size() - reader.position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader.bytes.data() + reader.position, length);
    reader.position += length;
    return CAIRO_STATUS_SUCCESS;
}

// Decodes PNG bytes with cairo, which reads back what it wrote.
Surface decode_png(std::vector<std::uint8_t> const& bytes)
{
    // A local reader is enough because cairo finishes reading before it returns. On failure cairo
    // gives a surface in an error state, not null, so callers check its status.
    PngReader reader { bytes };
    return Surface(cairo_image_surface_create_from_png_stream(read_from, &reader));
}

// The 0xAARRGGBB pixel at (x, y).
std::uint32_t pixel(cairo_surface_t* surface, int x, int y)
{
    // The stride is in bytes and may exceed width * 4, so rows are stepped by it. The caller keeps
    // x and y inside the image, whose pixels must take four bytes.
    auto const* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t value;
    std::memcpy(&value, row + x * 4, 4);
    return value;
}

TEST(TypstPng, LibrsvgLoadsAtTheFirstRenderOnly)
{
    // In a process of its own, started afresh (an earlier test may have rendered in this one): the tests link cairo
    // but not librsvg, as the programs do.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const loaded = [] { return test_support::library_loaded("librsvg-2.so.2"); };
    // The order matters: nothing loaded at the start, still nothing after a refused scale of 0,
    // loaded after a real render. Each failed step has its own exit code, and _Exit ends the child
    // without running exit handlers.
    auto const check = [&] {
        if (loaded()) {
            std::fputs("librsvg was loaded before any render\n", stderr);
            std::_Exit(1);
        }
        std::string const svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10pt" height="10pt"/>)";
        if (!svg_to_png(svg, 0).is_error() || loaded()) {
            std::fputs("a refused scale loaded librsvg\n", stderr);
            std::_Exit(2);
        }
        if (svg_to_png(svg, 1).is_error() || !loaded()) {
            std::fputs("the render did not load librsvg\n", stderr);
            std::_Exit(3);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

TEST(TypstPng, RendersAtTheScaleOnWhite)
{
    // A red square over the left half; the right half is left transparent and comes out white.
    std::string const svg
        = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100pt" height="50pt" viewBox="0 0 100 50">)"
          R"(<rect x="0" y="0" width="50" height="50" fill="#ff0000"/></svg>)";
    struct Case {
        double scale;
        int width;
        int height;
    };
    // One pt gives one pixel at scale 1. The last case computes 100.4 by 50.2 and expects 100 by
    // 50, so a size rounded up would fail.
    Case const cases[] = { { 1, 100, 50 }, { 2, 200, 100 }, { 0.5, 50, 25 }, { 1.004, 100, 50 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.scale);
        auto png = svg_to_png(svg, c.scale);
        ASSERT_FALSE(png.is_error()) << png.error().message;
        ASSERT_GE(png.value().size(), sizeof png_signature);
        EXPECT_EQ(std::memcmp(png.value().data(), png_signature, sizeof png_signature), 0);

        auto surface = decode_png(png.value());
        ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(surface.get()), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(surface.get()), c.height);
        // Both samples lie well away from the colour edge at half the width, where blending could
        // change them. At scale 0.5 the width is 50, so x is 12 and 37 with the edge at 25.
        EXPECT_EQ(pixel(surface.get(), c.width / 4, c.height / 2), 0xFFFF0000u);
        EXPECT_EQ(pixel(surface.get(), c.width * 3 / 4, c.height / 2), 0xFFFFFFFFu);
    }
}

TEST(TypstPng, RejectsWhatItCannotRender)
{
    struct Case {
        char const* name;
        std::string svg;
        double scale;
        char const* message_part;
    };
    std::string const good = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10pt" height="10pt"/>)";
    // The scale cases share a valid SVG, so only the scale can cause the refusal. NaN needs its
    // own case because it compares false with every number, and 1e6 would make 10pt ten million
    // pixels a side.
    Case const cases[] = {
        { "not XML", "hello", 1, "fail to read the SVG" },
        { "empty", "", 1, "fail to read the SVG" },
        { "no size", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", 1, "no width and height" },
        { "zero scale", good, 0, "positive" },
        { "negative scale", good, -2, "positive" },
        { "not a number", good, std::nan(""), "positive" },
        { "too large", good, 1e6, "too large" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto png = svg_to_png(c.svg, c.scale);
        ASSERT_TRUE(png.is_error());
        EXPECT_NE(png.error().message.find(c.message_part), std::string::npos) << png.error().message;
    }
}

} // namespace
