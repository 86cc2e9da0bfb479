/*
 * Converts bytes to base64 text and back, with a 24-bit group as the meeting point: three bytes of
 * eight bits on one side, four characters of six bits on the other. Both directions take their
 * digits from the same alphabet string, where a character's position is its value. No state is
 * kept between calls.
 */
#include "base64.hpp"

namespace platform::typst::base64 {

namespace {

    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Gives -1 for a character outside the alphabet, '=' included, which is how `decode` rejects
    // misplaced padding.
    int digit_value(char c)
    {
        auto const position = alphabet.find(c);
        return position == std::string_view::npos ? -1 : static_cast<int>(position);
    }

} // namespace

std::string encode(std::span<std::uint8_t const> bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        std::uint32_t const group
            = (std::uint32_t { bytes[index] } << 16) | (std::uint32_t { bytes[index + 1] } << 8) | bytes[index + 2];
        text += alphabet[(group >> 18) & 0x3F];
        text += alphabet[(group >> 12) & 0x3F];
        text += alphabet[(group >> 6) & 0x3F];
        text += alphabet[group & 0x3F];
    }
    auto const rest = bytes.size() - index;
    if (rest == 0)
        return text;
    // One or two bytes are left; the missing low bits stay zero. The single byte 0x4D gives digits
    // 19 and 16, so "TQ==".
    std::uint32_t group = std::uint32_t { bytes[index] } << 16;
    if (rest == 2)
        group |= std::uint32_t { bytes[index + 1] } << 8;
    text += alphabet[(group >> 18) & 0x3F];
    text += alphabet[(group >> 12) & 0x3F];
    text += rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
    text += '=';
    return text;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text)
{
    // Empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        bool const last = index + 4 == text.size();
        std::size_t padding = 0;
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            char const c = text[index + offset];
            // Padding may only end the text: "xx==" or "xxx=".
            if (c == '=' && last && offset >= 2 && (offset == 3 || text[index + 3] == '=')) {
                ++padding;
                // Keeps the group 24 bits wide, so the shifts below find each byte in its usual
                // place.
                group <<= 6;
                continue;
            }
            int const value = digit_value(c);
            if (value < 0 || padding > 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

} // namespace platform::typst::base64
