#pragma once

#include <vela_notebook/error.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace vela_notebook::media {

/// The PNG file of an image of `width` × `height` 8-bit RGBA pixels, row by row, from the first
/// `width * height * 4` bytes of `pixels`. Fails with "image dimensions must not be zero", "image too large" (past
/// what PNG or zlib can hold) or "too few pixel bytes for the image size".
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_png(
    std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> pixels);

} // namespace vela_notebook::media
