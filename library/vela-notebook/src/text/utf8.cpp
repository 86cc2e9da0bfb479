/*
 * Checks a text character by character: the lead byte gives the length and its first bits, the
 * continuation bytes add six bits each, and the finished code point is tested against its range.
 * Empty text is valid.
 */
#include "text/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace vela_notebook::text {

bool is_valid_utf8(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size()) {
        auto const lead = static_cast<std::uint8_t>(text[position]);
        if (lead < 0x80) {
            ++position;
            continue;
        }
        std::size_t length = 0;
        char32_t code_point = 0;
        // The smallest code point that needs this length; anything below it is an overlong form,
        // such as C0 80 for zero.
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code_point = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code_point = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code_point = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from F8 up.
            return false;
        }
        if (text.size() - position < length)
            return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            auto const byte = static_cast<std::uint8_t>(text[position + offset]);
            if ((byte & 0xC0) != 0x80)
                return false;
            // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code_point = (code_point << 6) | (byte & 0x3F);
        }
        if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
            return false;
        position += length;
    }
    return true;
}

} // namespace vela_notebook::text
