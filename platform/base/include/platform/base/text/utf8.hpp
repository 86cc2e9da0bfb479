#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::base::text {

/// One decoded UTF-8 sequence: its code point and byte length; a length of 0 marks an invalid sequence.
struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;
};

/// Decodes the sequence at `cursor` (before `end`), rejecting overlong forms, surrogates and values above U+10FFFF.
inline Utf8Sequence decode_utf8(char const* cursor, char const* end)
{
    auto const byte = [&](std::size_t index) { return static_cast<std::uint8_t>(cursor[index]); };
    auto const available = static_cast<std::size_t>(end - cursor);
    if (available == 0)
        return { 0, 0 };
    auto const lead = byte(0);
    if (lead < 0x80)
        return { lead, 1 };
    auto const is_continuation = [](std::uint8_t value) { return (value & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available < 2 || !is_continuation(byte(1)))
            return { 0, 0 };
        return { static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(1) & 0x3F)), 2 };
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3 || !is_continuation(byte(1)) || !is_continuation(byte(2)))
            return { 0, 0 };
        // E0 needs A0..BF (no overlong form); ED needs 80..9F (no surrogates).
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return { 0, 0 };
        return { static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)), 3 };
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4 || !is_continuation(byte(1)) || !is_continuation(byte(2)) || !is_continuation(byte(3)))
            return { 0, 0 };
        // F0 needs 90..BF (no overlong form); F4 needs 80..8F (nothing above U+10FFFF).
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return { 0, 0 };
        return { static_cast<char32_t>(
                     ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F)),
            4 };
    }
    return { 0, 0 };
}

/// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
template<typename Output> inline void append_utf8(Output& output, char32_t code_point)
{
    if (code_point < 0x80) {
        output.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        output.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        output.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        output.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
[[nodiscard]] inline bool is_valid_utf8(std::string_view text)
{
    auto const* cursor = text.data();
    auto const* const end = text.data() + text.size();
    while (cursor < end) {
        // ASCII runs are the common case and need no decoding.
        if (static_cast<std::uint8_t>(*cursor) < 0x80) {
            ++cursor;
            continue;
        }
        auto const sequence = decode_utf8(cursor, end);
        if (sequence.length == 0)
            return false;
        cursor += sequence.length;
    }
    return true;
}

/// `text` with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] inline std::string replace_invalid_utf8(std::string_view text)
{
    std::string output;
    output.reserve(text.size());
    auto const* cursor = text.data();
    auto const* const end = text.data() + text.size();
    while (cursor < end) {
        auto const sequence = decode_utf8(cursor, end);
        if (sequence.length == 0) {
            output.append("\xEF\xBF\xBD");
            ++cursor;
            continue;
        }
        output.append(cursor, sequence.length);
        cursor += sequence.length;
    }
    return output;
}

/// The first `limit` bytes of `text`, fewer when the limit falls inside a UTF-8 sequence (the cut goes back to that
/// sequence's first byte); `text` itself when it is not longer.
[[nodiscard]] inline std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    auto end = limit;
    // Continuation bytes are 10xxxxxx; a sequence has at most three of them.
    for (int back = 0; back < 3 && end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    return text.substr(0, end);
}

} // namespace platform::base::text
