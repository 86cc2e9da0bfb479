/*
 * Encodes RGBA pixels as a PNG file in memory. The sizes are checked first, then each row is
 * copied behind a filter byte, the result is compressed by zlib in one go, and the signature and
 * three chunks are written in the order the format requires: header, image data, end.
 */
#include "media/png.hpp"

#include <zlib.h>

#include <array>
#include <limits>
#include <string_view>

namespace vela_notebook::media {

namespace {

    constexpr std::array<std::uint8_t, 8> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    // PNG stores integers with the highest byte first, so 0x01020304 is written as 01 02 03 04 on
    // every platform.
    void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        out.push_back(static_cast<std::uint8_t>(value >> 24));
        out.push_back(static_cast<std::uint8_t>(value >> 16));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
    }

    // A chunk is its length, its type, its data and the CRC of type and data.
    void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<std::uint8_t const> data)
    {
        append_u32(out, static_cast<std::uint32_t>(data.size()));
        // Kept as an index and not as a pointer, because the insertions may move the vector's
        // storage. The checksum starts here and so leaves out the length field.
        auto const type_start = out.size();
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), data.begin(), data.end());
        auto const crc = crc32(0L, out.data() + type_start, static_cast<uInt>(out.size() - type_start));
        append_u32(out, static_cast<std::uint32_t>(crc));
    }

} // namespace

Result<std::vector<std::uint8_t>> encode_png(
    std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> pixels)
{
    if (width == 0 || height == 0)
        return error::Error("image dimensions must not be zero");
    // PNG dimensions are at most 2^31 - 1, and the filtered rows go to zlib in one buffer.
    constexpr std::uint64_t png_dimension_limit = std::numeric_limits<std::int32_t>::max();
    // Widened to 64 bits before multiplying, because a width of 2^30 times 4 would already wrap to
    // zero in 32 bits.
    std::uint64_t const row_bytes = std::uint64_t { width } * 4;
    // The total (row_bytes + 1) * height is tested by division, so the test itself cannot
    // overflow. The extra byte is the filter type of each row.
    if (width > png_dimension_limit || height > png_dimension_limit
        || (row_bytes + 1) > std::numeric_limits<uLong>::max() / height)
        return error::Error("image too large");
    // Counts the complete rows supplied. For a 2 by 2 image a row has 8 bytes: 16 bytes give 2
    // rows and pass, 15 give 1 and fail. Extra bytes are ignored.
    if (pixels.size() / row_bytes < height)
        return error::Error("too few pixel bytes for the image size");

    // Every row starts with filter type 0 (none).
    std::vector<std::uint8_t> filtered;
    filtered.reserve(static_cast<std::size_t>((row_bytes + 1) * height));
    for (std::uint64_t row = 0; row < height; ++row) {
        filtered.push_back(0);
        auto const start = pixels.begin() + static_cast<std::ptrdiff_t>(row * row_bytes);
        filtered.insert(filtered.end(), start, start + static_cast<std::ptrdiff_t>(row_bytes));
    }
    // compressBound gives the largest size the output can reach. compress2 reads it as the room
    // available and overwrites it with the size actually used, to which the buffer is then cut.
    auto compressed_size = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<std::uint8_t> compressed(compressed_size);
    if (compress2(compressed.data(), &compressed_size, filtered.data(), static_cast<uLong>(filtered.size()),
            Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return error::Error("fail to compress the image");
    compressed.resize(compressed_size);

    std::vector<std::uint8_t> png(signature.begin(), signature.end());
    std::vector<std::uint8_t> header;
    append_u32(header, width);
    append_u32(header, height);
    // These five bytes follow the two four-byte dimensions and bring the header to the 13 bytes
    // that PNG prescribes.
    header.insert(header.end(), { 8, 6, 0, 0, 0 }); // 8 bits per channel, RGBA, deflate, adaptive filters, no interlace
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", {});
    return png;
}

} // namespace vela_notebook::media
