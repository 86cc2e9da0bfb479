/*
 * Converts between image files and packed 8-bit RGBA by way of gdk-pixbuf, and checks images meant
 * as icons. Decoding forces an alpha channel and strips row padding; saving wraps the caller's
 * pixels without copying them.
 */
#include "platform/webview/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::webview {

namespace {

constexpr std::uint32_t largest_icon_side = 4096;

} // namespace

Result<RgbaImage> decode_image(std::filesystem::path const& path)
{
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!loaded) {
        std::string message = error && error->message ? error->message : "cannot decode the image";
        if (error)
            g_error_free(error);
        return Error { message };
    }
    // This makes a new pixbuf even when the image already has alpha, so `loaded` can be released
    // right away.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
        if (rgba)
            g_object_unref(rgba);
        return Error { "cannot convert the image to 8-bit RGBA" };
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    guchar const* data = gdk_pixbuf_read_pixels(rgba);
    std::size_t const row_bytes = static_cast<std::size_t>(image.width) * 4;
    image.pixels.reserve(row_bytes * image.height);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        // Rows start a stride apart but hold `row_bytes` of pixels: with width 5 and stride 24, 20
        // bytes are copied and 4 skipped.
        guchar const* start = data + row * stride;
        image.pixels.insert(image.pixels.end(), start, start + row_bytes);
    }
    g_object_unref(rgba);
    return image;
}

Result<void> save_png(RgbaImage const& image, std::filesystem::path const& path)
{
    // The size has to match because the PNG writer reads width times height times 4 bytes straight
    // from this buffer.
    if (image.width == 0 || image.height == 0
        || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return Error { "the image's pixel data does not match its width and height" };
    // The pixbuf borrows the pixels and has no release function, so `image` must outlive it; it is
    // dropped before this function returns.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(image.width), static_cast<int>(image.height), static_cast<int>(image.width) * 4, nullptr,
        nullptr);
    GError* error = nullptr;
    // The last null ends the variable list of save options.
    bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (saved)
        return {};
    std::string message = error && error->message ? error->message : "cannot write the PNG file";
    if (error)
        g_error_free(error);
    return Error { message };
}

Result<void> check_icon(RgbaImage const& image)
{
    if (image.width == 0 || image.height == 0)
        return Error { "the icon has no pixels" };
    // Checked before the product below, which then stays within 4096 * 4096 * 4 = 67108864 bytes.
    if (image.width > largest_icon_side || image.height > largest_icon_side)
        return Error { "the icon is larger than 4096 pixels on a side" };
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return Error { "the icon's pixel data does not match its width and height" };
    return {};
}

} // namespace platform::webview
