#pragma once

#include "platform/webview/result.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace platform::webview {

/// An image as 8-bit RGBA pixels, row by row without padding.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(RgbaImage const&, RgbaImage const&) = default;
};

/// Reads and decodes the image at `path` (PNG, ICO, JPEG, GIF, BMP, SVG, ...) into RGBA; images without an alpha
/// channel become opaque. Fails with the decoder's message when the file cannot be read or decoded.
Result<RgbaImage> decode_image(std::filesystem::path const& path);

/// Writes `image` as a PNG file.
Result<void> save_png(RgbaImage const& image, std::filesystem::path const& path);

/// Checks that `image` can be a window or menu icon: both sides between 1 and 4096 pixels and exactly four bytes per
/// pixel. Fails with the reason otherwise.
Result<void> check_icon(RgbaImage const& image);

} // namespace platform::webview
