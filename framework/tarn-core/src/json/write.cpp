/*
 * Serialises a JSON value to compact text, with no spaces or line breaks between tokens. write_to
 * recurses through arrays and maps and appends to the caller's string; write starts it on an empty
 * one. Strings and map keys go through write_string, which copies plain runs in bulk and stops at
 * bytes that need an escape or a UTF-8 check.
 */
#include <tarn_core/json/write.hpp>

#include <tarn_core/unreachable.hpp>
#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarn_core::json {

namespace {

    // Whether any of 8 bytes needs a look: the quote, the backslash, control characters and non-ASCII bytes.
    inline bool needs_escape_check(std::uint64_t word)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        // These tests set a byte's high bit for a hit. A newline, 0x0A, minus 0x20 wraps to 0xEA
        // with that bit set, while `A`, 0x41, gives 0x21. The xor turns the sought character into
        // zero, which minus one is 0xFF. A borrow may mark the byte above a real hit too, but only
        // nonzero matters, so neither that nor byte order changes the answer.
        auto const has_zero = [](std::uint64_t value) { return (value - ones) & ~value & highs; };
        auto const below_space = (word - ones * 0x20) & ~word & highs;
        return ((word & highs) | below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
    }

    // Has to agree with needs_escape_check, which applies the same rule to eight bytes at once.
    inline bool is_plain(std::uint8_t byte)
    {
        return byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80;
    }

    void write_string(std::string& output, std::string_view text)
    {
        constexpr char hex_digits[] = "0123456789abcdef";
        output.push_back('"');
        char const* cursor = text.data();
        char const* const end = text.data() + text.size();
        while (cursor < end) {
            char const* run = cursor;
            // Whole words go first; the byte loop below finds the exact spot in a word with a hit
            // and also handles the last 0 to 7 bytes.
            while (end - cursor >= 8) {
                std::uint64_t word;
                // memcpy, because the cursor need not be aligned for a 64-bit read.
                std::memcpy(&word, cursor, sizeof word);
                if (needs_escape_check(word))
                    break;
                cursor += 8;
            }
            while (cursor < end && is_plain(static_cast<std::uint8_t>(*cursor)))
                ++cursor;
            output.append(run, static_cast<std::size_t>(cursor - run));
            if (cursor == end)
                break;
            auto const byte = static_cast<std::uint8_t>(*cursor);
            if (byte >= 0x80) {
                auto const sequence = text::decode_utf8(cursor, end);
                if (sequence.length == 0) {
                    output.append("\xEF\xBF\xBD"); // U+FFFD for the one byte that starts no valid sequence
                    ++cursor;
                    continue;
                }
                // Valid non-ASCII text is written as it is, not as numeric escapes.
                output.append(cursor, sequence.length);
                cursor += sequence.length;
                continue;
            }
            // Advances before the switch, because its `continue` statements go straight back to
            // the outer loop.
            ++cursor;
            switch (byte) {
            case '"':
                output.append("\\\"");
                continue;
            case '\\':
                output.append("\\\\");
                continue;
            case '\b':
                output.append("\\b");
                continue;
            case '\f':
                output.append("\\f");
                continue;
            case '\n':
                output.append("\\n");
                continue;
            case '\r':
                output.append("\\r");
                continue;
            case '\t':
                output.append("\\t");
                continue;
            default:
                break;
            }
            char const escape[] = { '\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0x0F] };
            output.append(escape, sizeof escape);
        }
        output.push_back('"');
    }

} // namespace

// Appends, so what the string already holds stays in front. The recursion goes one call deeper for
// each level of nesting.
void write_to(std::string& output, Value const& value)
{
    switch (value.kind()) {
    case Kind::Null:
        output.append("null");
        return;
    case Kind::Boolean:
        output.append(value.as_bool() ? "true" : "false");
        return;
    case Kind::Number:
        // Copies the number's own text instead of formatting a binary value, so no digits change
        // here.
        output.append(value.as_number().text());
        return;
    case Kind::String:
        write_string(output, value.as_string());
        return;
    case Kind::Array: {
        output.push_back('[');
        bool first = true;
        for (auto const& element : value.as_array()) {
            if (!first)
                output.push_back(',');
            first = false;
            write_to(output, element);
        }
        output.push_back(']');
        return;
    }
    case Kind::Map: {
        output.push_back('{');
        bool first = true;
        for (auto const& entry : value.as_map()) {
            if (!first)
                output.push_back(',');
            first = false;
            write_string(output, entry.key);
            output.push_back(':');
            write_to(output, entry.value);
        }
        output.push_back('}');
        return;
    }
    }
    unreachable();
}

std::string write(Value const& value)
{
    std::string output;
    write_to(output, value);
    return output;
}

} // namespace tarn_core::json
