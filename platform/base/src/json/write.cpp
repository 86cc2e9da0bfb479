/*
 * Appends a Value to a string as JSON text without white space between tokens. The public
 * functions pick the embedding once at run time and enter a template instance that keeps it
 * through the whole recursion. Strings, map keys included, are copied in runs of bytes that need
 * no change, and only the byte that ends a run is examined singly. Bytes that are not valid UTF-8
 * are replaced by U+FFFD, so the writer has no error to report.
 */
#include <platform/base/json/write.hpp>
#include <platform/base/text/utf8.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::base::json {

namespace {

    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;

    // Sets the high bit of each zero byte. A borrow can also mark the byte above a zero, as with
    // 0x01 above 0x00, so the result tells whether there is a zero but not reliably where.
    constexpr std::uint64_t zero_bytes(std::uint64_t value)
    {
        return (value - ones) & ~value & highs;
    }

    // Whether any of 8 bytes needs a look: the quote, the backslash, control characters and non-ASCII bytes, and in
    // a script also `<`.
    template<Embedding embedding> inline bool needs_escape_check(std::uint64_t word)
    {
        // Subtracting 0x20 from a smaller byte underflows into the high bit; bytes that had that
        // bit already are masked out here and counted by `word & highs`.
        auto const below_space = (word - ones * 0x20) & ~word & highs;
        auto const common
            = (word & highs) | below_space | zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\'));
        if constexpr (embedding == Embedding::Script)
            return (common | zero_bytes(word ^ (ones * '<'))) != 0;
        return common != 0;
    }

    // The byte-wise counterpart of needs_escape_check, and the two must agree: a byte that the
    // word test let through but this one refuses would be written without its escape.
    template<Embedding embedding> inline bool is_plain(std::uint8_t byte)
    {
        return byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80
            && (byte != '<' || embedding == Embedding::Plain);
    }

    void write_escape(std::string& output, char32_t code_unit)
    {
        constexpr char hex_digits[] = "0123456789abcdef";
        // Built from single characters, so the array has no terminating null and its size is
        // exactly the six characters to append.
        char const escape[] = { '\\', 'u', hex_digits[(code_unit >> 12) & 0x0F], hex_digits[(code_unit >> 8) & 0x0F],
            hex_digits[(code_unit >> 4) & 0x0F], hex_digits[code_unit & 0x0F] };
        output.append(escape, sizeof escape);
    }

    // The writer is instantiated per embedding, so plain documents pay nothing for the script escapes.
    template<Embedding embedding> void write_string_as(std::string& output, std::string_view text)
    {
        output.push_back('"');
        char const* cursor = text.data();
        char const* const end = text.data() + text.size();
        while (cursor < end) {
            char const* run = cursor;
            // Passes 8 plain bytes at a time; memcpy permits an unaligned cursor. It stops at a
            // word that needs a look or when fewer than 8 bytes are left, and the byte loop
            // finishes the run.
            while (end - cursor >= 8) {
                std::uint64_t word;
                std::memcpy(&word, cursor, sizeof word);
                if (needs_escape_check<embedding>(word))
                    break;
                cursor += 8;
            }
            while (cursor < end && is_plain<embedding>(static_cast<std::uint8_t>(*cursor)))
                ++cursor;
            output.append(run, static_cast<std::size_t>(cursor - run));
            if (cursor == end)
                break;
            auto const byte = static_cast<std::uint8_t>(*cursor);
            if (byte >= 0x80) {
                auto const sequence = text::decode_utf8(cursor, end);
                // Only one byte is given up, so decoding starts again at the very next byte and a
                // valid character there is kept.
                if (sequence.length == 0) {
                    output.append("\xEF\xBF\xBD"); // U+FFFD for the one byte that starts no valid sequence
                    ++cursor;
                    continue;
                }
                // U+2028 and U+2029 end a line in JavaScript before ES2019; escaped, the text is safe inside a script.
                if (embedding == Embedding::Script && (sequence.code_point == 0x2028 || sequence.code_point == 0x2029))
                    write_escape(output, sequence.code_point);
                else
                    output.append(cursor, sequence.length);
                cursor += sequence.length;
                continue;
            }
            // The byte is already saved, so the cursor can move on before the switch; each
            // `continue` inside it goes on with the outer loop.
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
            // Other control characters and, in a script, `<` (keeps "</script>" and "<!--" out of the script's text).
            write_escape(output, byte);
        }
        output.push_back('"');
    }

    // Calls itself for each nested value, so the use of the stack follows the nesting of the
    // value.
    template<Embedding embedding> void write_value_as(std::string& output, Value const& value)
    {
        switch (value.kind()) {
        case Kind::Null:
            output.append("null");
            return;
        case Kind::Boolean:
            output.append(value.as_bool() ? "true" : "false");
            return;
        case Kind::Number:
            // The stored text goes out unchanged, so a number parsed as `1.0` is written as `1.0`
            // again.
            output.append(value.as_number().text());
            return;
        case Kind::String:
            write_string_as<embedding>(output, value.as_string());
            return;
        case Kind::Array: {
            output.push_back('[');
            // The comma goes before each element except the first, so an empty array gives `[]`
            // and no comma trails.
            bool first = true;
            for (auto const& element : value.as_array()) {
                if (!first)
                    output.push_back(',');
                first = false;
                write_value_as<embedding>(output, element);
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
                write_string_as<embedding>(output, entry.key);
                output.push_back(':');
                write_value_as<embedding>(output, entry.value);
            }
            output.push_back('}');
            return;
        }
        }
        std::abort(); // every kind is handled above
    }

} // namespace

void write_string(std::string& output, std::string_view text, Embedding embedding)
{
    if (embedding == Embedding::Script)
        write_string_as<Embedding::Script>(output, text);
    else
        write_string_as<Embedding::Plain>(output, text);
}

// Appends to the output without clearing it, so a caller can build a larger text around the value.
void write_to(std::string& output, Value const& value, Embedding embedding)
{
    if (embedding == Embedding::Script)
        write_value_as<Embedding::Script>(output, value);
    else
        write_value_as<Embedding::Plain>(output, value);
}

std::string write(Value const& value, Embedding embedding)
{
    std::string output;
    write_to(output, value, embedding);
    return output;
}

} // namespace platform::base::json
