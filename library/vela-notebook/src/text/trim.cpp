/*
 * Trims white space from both ends of UTF-8 text without copying; the result is a view into the
 * argument. Both ends use one helper that measures the white-space character at a position: the
 * front steps forward by its length, the back first finds where the last character begins.
 */
#include "text/trim.hpp"

#include <cstddef>
#include <cstdint>

namespace vela_notebook::text {

namespace {

    bool is_white_space(char32_t code_point)
    {
        // The range from tab to carriage return also takes in line feed, vertical tab and form
        // feed.
        if (code_point == ' ' || (code_point >= '\t' && code_point <= '\r'))
            return true;
        switch (code_point) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return code_point >= 0x2000 && code_point <= 0x200A;
        }
    }

    // The length of the white-space character that starts at `position`, or 0. Only the one- to three-byte forms can be
    // white space.
    std::size_t white_space_length_at(std::string_view text, std::size_t position)
    {
        // Does not check bounds; remaining must be tested before a later byte is read.
        auto const byte = [&](std::size_t offset) { return static_cast<std::uint8_t>(text[position + offset]); };
        auto const remaining = text.size() - position;
        auto const lead = byte(0);
        if (lead < 0x80)
            return is_white_space(lead) ? 1 : 0;
        auto const is_continuation = [&](std::size_t offset) { return (byte(offset) & 0xC0) == 0x80; };
        if ((lead & 0xE0) == 0xC0 && remaining >= 2 && is_continuation(1)) {
            // C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
            auto const code_point = static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(1) & 0x3F));
            return is_white_space(code_point) ? 2 : 0;
        }
        if ((lead & 0xF0) == 0xE0 && remaining >= 3 && is_continuation(1) && is_continuation(2)) {
            // E3 80 80 gives 0x3 << 12 = 0x3000, the ideographic space.
            auto const code_point
                = static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
            return is_white_space(code_point) ? 3 : 0;
        }
        return 0;
    }

} // namespace

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto const length = white_space_length_at(text, start);
        if (length == 0)
            break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last character.
        std::size_t first = end - 1;
        while (first > start && (static_cast<std::uint8_t>(text[first]) & 0xC0) == 0x80)
            --first;
        auto const length = white_space_length_at(text, first);
        // The character must reach exactly to end. In C2 A0 80 the step back lands on C2, whose
        // character is 2 bytes long while 3 remain, so trimming stops.
        if (length == 0 || first + length != end)
            break;
        end = first;
    }
    return text.substr(start, end - start);
}

} // namespace vela_notebook::text
