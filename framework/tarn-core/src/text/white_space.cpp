/*
 * Measures white space in UTF-8 text one character at a time and trims it from both ends of a
 * view. trim_white_space relies on white_space_length_at, which gives a character's byte length if
 * it is white space and 0 otherwise, so either loop stops at the first 0. The result points into
 * the caller's text.
 */
#include "tarn_core/text/white_space.hpp"

#include <platform/base/text/utf8.hpp>

#include <unicode/uchar.h>

namespace tarn_core::text {

namespace {

    bool is_ascii_white_space(unsigned char byte)
    {
        return byte == ' ' || (byte >= '\t' && byte <= '\r');
    }

} // namespace

// The position must be below text.size(), because the byte there is read unchecked.
std::size_t white_space_length_at(std::string_view text, std::size_t position)
{
    auto const byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80)
        return is_ascii_white_space(byte) ? 1 : 0;
    auto const sequence = platform::base::text::decode_utf8(text.data() + position, text.data() + text.size());
    if (sequence.length == 0)
        return 0;
    return u_isUWhiteSpace(static_cast<UChar32>(sequence.code_point)) ? sequence.length : 0;
}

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
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80)
            --first;
        auto const length = white_space_length_at(text, first);
        // The length must reach exactly to end. In "a", a space and a stray byte 0x80, first lands
        // on the space with length 1, which leaves the stray byte uncovered, so nothing is
        // trimmed.
        if (length == 0 || first + length != end)
            break;
        end = first;
    }
    return text.substr(start, end - start);
}

} // namespace tarn_core::text
