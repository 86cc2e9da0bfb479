/*
 * Turns JSON text into a Value by recursive descent, or into an Error that gives a reason, a line
 * and a column. One cursor moves over the text and is shared by the parsing methods; a method that
 * fails records a reason and returns false, which its callers pass straight up, so the cursor
 * still marks the place when the position is worked out. Numbers are delimited by the shared
 * grammar and kept as text. Map entries are gathered in source order and handed to ValueBuilder,
 * which sorts them and settles duplicate keys.
 */
#include "platform/base/json/parse.hpp"

#include "json/number_grammar.hpp"
#include "json/value_builder.hpp"

#include <platform/base/text/hex.hpp>
#include <platform/base/text/utf8.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace platform::base::json {

namespace {

    // Bytes that end a plain run inside a string: the quote, the backslash, control characters and non-ASCII bytes.
    constexpr bool is_string_special(std::uint8_t byte)
    {
        return byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80;
    }

    // Filled at compile time, so the byte loop in parse_string_body does one lookup per byte
    // instead of four comparisons.
    struct SpecialTable {
        bool special[256];
        constexpr SpecialTable()
            : special {}
        {
            for (int byte = 0; byte < 256; ++byte)
                special[byte] = is_string_special(static_cast<std::uint8_t>(byte));
        }
    };
    constexpr SpecialTable string_special;

    // Whether any of 8 bytes is special, a word at a time.
    inline bool has_special_byte(std::uint64_t word)
    {
        // XOR with a repeated character turns equal bytes into zero, and has_zero then finds them:
        // 0x22 ^ 0x22 is 0, minus 1 is 0xFF, so the high bit appears where the byte had none. A
        // borrow can also mark the byte above a real match, which does no harm because only the
        // yes or no for the whole word is used.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        auto const has_zero = [](std::uint64_t value) { return (value - ones) & ~value & highs; };
        // A byte under 0x20 underflows and gains its high bit (0x1F - 0x20 gives 0xFF), while 0x41
        // - 0x20 gives 0x21 and does not. Bytes from 0x80 up are masked out here and caught by
        // `word & highs`.
        auto const below_space = (word - ones * 0x20) & ~word & highs;
        return ((word & highs) | below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
    }

    class Parser {
    public:
        // Holds pointers into the text without copying it, so the text must outlive the parser.
        Parser(std::string_view text, ParseOptions const& options)
            : m_options(options)
            , m_begin(text.data())
            , m_cursor(text.data())
            , m_end(text.data() + text.size())
        {
        }

        // Accepts exactly one value with optional white space on both sides; empty input fails in
        // parse_value.
        Result<Value> parse_document()
        {
            Value value;
            skip_white_space();
            if (!parse_value(value, 0))
                return failure();
            skip_white_space();
            if (m_cursor != m_end) {
                fail("unexpected characters after the value");
                return failure();
            }
            return value;
        }

    private:
        // Returns false so that a caller can record the reason and leave in one statement.
        bool fail(char const* reason)
        {
            // The first reason wins, as it is the one that belongs to the cursor's position.
            if (!m_reason)
                m_reason = reason;
            return false;
        }

        Error failure() const
        {
            std::size_t line = 1;
            char const* line_start = m_begin;
            for (char const* cursor = m_begin; cursor < m_cursor; ++cursor) {
                if (*cursor == '\n') {
                    ++line;
                    line_start = cursor + 1;
                }
            }
            auto const column = static_cast<std::size_t>(m_cursor - line_start) + 1;
            std::string message = "invalid JSON: ";
            message.append(m_reason);
            message.append(" at line ");
            message.append(std::to_string(line));
            message.append(" column ");
            message.append(std::to_string(column));
            return Error { std::move(message) };
        }

        void skip_white_space()
        {
            while (
                m_cursor < m_end && (*m_cursor == ' ' || *m_cursor == '\n' || *m_cursor == '\r' || *m_cursor == '\t'))
                ++m_cursor;
        }

        // Chooses the rule by the first byte, so the caller must have skipped white space. The
        // depth is the number of containers already open around this value, and `out` is assigned
        // only on success.
        bool parse_value(Value& out, std::size_t depth)
        {
            if (m_cursor == m_end)
                return fail("unexpected end of input");
            switch (*m_cursor) {
            case '{':
                // The new container counts itself: with a limit of 1, `[1]` passes and `[[1]]`
                // fails at the second bracket.
                return parse_map(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"': {
                ++m_cursor;
                std::string text;
                if (!parse_string_body(text))
                    return false;
                out = Value(std::move(text));
                return true;
            }
            case 't':
                return parse_literal("true", Value(true), out);
            case 'f':
                return parse_literal("false", Value(false), out);
            case 'n':
                return parse_literal("null", Value(), out);
            // Every other byte goes to the number rule, which also words the error for a byte that
            // can start no value.
            default:
                return parse_number(out);
            }
        }

        // The remaining length is tested before memcmp, which would otherwise read past the end.
        // What follows the literal is left to the caller: in `truex` the literal matches and the
        // `x` is then refused as an unexpected character after the value.
        bool parse_literal(std::string_view literal, Value value, Value& out)
        {
            if (static_cast<std::size_t>(m_end - m_cursor) < literal.size()
                || std::memcmp(m_cursor, literal.data(), literal.size()) != 0)
                return fail("invalid literal");
            m_cursor += literal.size();
            out = std::move(value);
            return true;
        }

        bool parse_number(Value& out)
        {
            // The cursor stays at the start of the number until it is accepted, so an error points
            // there. For `01` the grammar takes only the `0`, and the caller then refuses the `1`.
            auto const length = detail::scan_number(m_cursor, m_end);
            if (length == 0)
                return fail(
                    *m_cursor == '-' || detail::is_digit(*m_cursor) ? "invalid number" : "unexpected character");
            // The digits are stored as written, so no precision is lost to a conversion here.
            out = Value(detail::ValueBuilder::number_of_valid_text(std::string_view(m_cursor, length)));
            m_cursor += length;
            return true;
        }

        bool parse_array(Value& out, std::size_t depth)
        {
            // Checked before any element is read, which bounds the recursion and with it the use
            // of the stack.
            if (depth > m_options.max_nesting_depth)
                return fail("nesting too deep");
            ++m_cursor; // '['
            Array elements;
            skip_white_space();
            // The empty array is settled before the loop, so a `]` at the top of the loop can only
            // follow a comma.
            if (m_cursor < m_end && *m_cursor == ']') {
                ++m_cursor;
                out = Value(std::move(elements));
                return true;
            }
            for (;;) {
                skip_white_space();
                if (m_cursor < m_end && *m_cursor == ']')
                    return fail("trailing comma");
                // The element is parsed in place in the vector. The reference stays valid through
                // the recursion, because nested containers grow their own vectors and not this
                // one.
                if (!parse_value(elements.emplace_back(), depth))
                    return false;
                skip_white_space();
                if (m_cursor == m_end)
                    return fail("unexpected end of input");
                if (*m_cursor == ',') {
                    ++m_cursor;
                    continue;
                }
                if (*m_cursor != ']')
                    return fail("expected `,` or `]`");
                ++m_cursor;
                out = Value(std::move(elements));
                return true;
            }
        }

        bool parse_map(Value& out, std::size_t depth)
        {
            if (depth > m_options.max_nesting_depth)
                return fail("nesting too deep");
            ++m_cursor; // '{'
            // Entries keep their source order, duplicates included, until the closing brace.
            // Sorting once at the end avoids shifting entries for each key, and `{"a":1,"a":2}`
            // ends up with 2 for `a`.
            Map::Entries entries;
            skip_white_space();
            if (m_cursor < m_end && *m_cursor == '}') {
                ++m_cursor;
                out = Value(Map());
                return true;
            }
            for (;;) {
                skip_white_space();
                // The end is tested first here because the next two checks read the byte; in
                // parse_array that test is left to parse_value.
                if (m_cursor == m_end)
                    return fail("unexpected end of input");
                if (*m_cursor == '}')
                    return fail("trailing comma");
                if (*m_cursor != '"')
                    return fail("expected a string key");
                ++m_cursor;
                // The reference is used for both key and value and is valid until the next
                // emplace_back, which comes only on the next pass.
                auto& entry = entries.emplace_back();
                if (!parse_string_body(entry.key))
                    return false;
                skip_white_space();
                if (m_cursor == m_end || *m_cursor != ':')
                    return fail(m_cursor == m_end ? "unexpected end of input" : "expected `:`");
                ++m_cursor;
                skip_white_space();
                if (!parse_value(entry.value, depth))
                    return false;
                skip_white_space();
                if (m_cursor == m_end)
                    return fail("unexpected end of input");
                if (*m_cursor == ',') {
                    ++m_cursor;
                    continue;
                }
                if (*m_cursor != '}')
                    return fail("expected `,` or `}`");
                ++m_cursor;
                out = Value(detail::ValueBuilder::map_of_entries(std::move(entries)));
                return true;
            }
        }

        // Reads the rest of a string whose opening quote is consumed, up to and including the closing quote.
        bool parse_string_body(std::string& out)
        {
            // Each pass copies one plain run, possibly empty, and then deals with the one special
            // byte that stopped it.
            for (;;) {
                char const* run = m_cursor;
                // Skips whole words while at least 8 bytes remain; memcpy is used because the
                // cursor may be unaligned. A word with a special byte is left to the byte loop
                // below, which finds the exact place.
                while (m_end - m_cursor >= 8) {
                    std::uint64_t word;
                    std::memcpy(&word, m_cursor, sizeof word);
                    if (has_special_byte(word))
                        break;
                    m_cursor += 8;
                }
                while (m_cursor < m_end && !string_special.special[static_cast<std::uint8_t>(*m_cursor)])
                    ++m_cursor;
                out.append(run, static_cast<std::size_t>(m_cursor - run));
                if (m_cursor == m_end)
                    return fail("unexpected end of input in a string");
                auto const byte = static_cast<std::uint8_t>(*m_cursor);
                if (byte == '"') {
                    ++m_cursor;
                    return true;
                }
                if (byte == '\\') {
                    if (!parse_escape(out))
                        return false;
                    continue;
                }
                // Quote and backslash are dealt with above, so the byte is either a control
                // character, which JSON allows only in escaped form, or the start of a non-ASCII
                // sequence.
                if (byte < 0x20)
                    return fail("control character in a string");
                // A length of 0 means that no valid sequence starts here; the cursor is not moved,
                // so the error points at the offending byte.
                auto const sequence = text::decode_utf8(m_cursor, m_end);
                if (sequence.length == 0)
                    return fail("invalid UTF-8");
                out.append(m_cursor, sequence.length);
                m_cursor += sequence.length;
            }
        }

        bool read_hex4(char32_t& code_unit)
        {
            if (m_end - m_cursor < 4)
                return fail("invalid `\\u` escape");
            code_unit = 0;
            for (int index = 0; index < 4; ++index) {
                auto const digit = platform::base::text::hex_digit_value(m_cursor[index]);
                if (digit < 0)
                    return fail("invalid `\\u` escape");
                code_unit = (code_unit << 4) | static_cast<char32_t>(digit);
            }
            m_cursor += 4;
            return true;
        }

        // Starts on the backslash and leaves the cursor after the whole escape, which for a
        // surrogate pair is twelve characters long.
        bool parse_escape(std::string& out)
        {
            ++m_cursor; // '\\'
            if (m_cursor == m_end)
                return fail("unexpected end of input in a string");
            char const escaped = *m_cursor++;
            switch (escaped) {
            case '"':
                out.push_back('"');
                return true;
            case '\\':
                out.push_back('\\');
                return true;
            case '/':
                out.push_back('/');
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                // Steps back onto the character after the backslash, so the reported column names
                // it and not its successor.
                --m_cursor;
                return fail("invalid escape");
            }
            char32_t code_unit = 0;
            if (!read_hex4(code_unit))
                return false;
            // A low surrogate is valid only as the second half of a pair, and a pair is consumed
            // whole further down, so one met here stands alone.
            if (code_unit >= 0xDC00 && code_unit <= 0xDFFF)
                return lone_surrogate(out, "lone low surrogate");
            if (code_unit >= 0xD800 && code_unit <= 0xDBFF) {
                // The second escape must follow at once; nothing has been consumed yet, so
                // whatever stands here is read as ordinary string content when the surrogate is
                // replaced.
                if (m_end - m_cursor < 2 || m_cursor[0] != '\\' || m_cursor[1] != 'u')
                    return lone_surrogate(out, "lone high surrogate");
                char32_t low = 0;
                m_cursor += 2;
                if (!read_hex4(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF) {
                    if (m_options.lone_surrogate == LoneSurrogate::Replace)
                        m_cursor -= 6; // the escape after the high surrogate is a character of its own
                    return lone_surrogate(out, "lone high surrogate");
                }
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200,
                // which is 0x1F600.
                code_unit = 0x10000 + ((code_unit - 0xD800) << 10) + (low - 0xDC00);
            }
            text::append_utf8(out, code_unit);
            return true;
        }

        // Ends the parse with the reason or writes U+FFFD and lets it go on, as the options ask.
        // The reason is used only when rejecting.
        bool lone_surrogate(std::string& out, char const* reason)
        {
            switch (m_options.lone_surrogate) {
            case LoneSurrogate::Reject:
                return fail(reason);
            case LoneSurrogate::Replace:
                text::append_utf8(out, U'\uFFFD');
                return true;
            }
            std::abort(); // every choice is handled above
        }

        ParseOptions m_options;
        char const* m_begin;
        char const* m_cursor;
        char const* m_end;
        // Null until something fails; it points at string literals, so nothing has to be freed.
        char const* m_reason { nullptr };
    };

} // namespace

Result<Value> parse(std::string_view text, ParseOptions const& options)
{
    return Parser(text, options).parse_document();
}

} // namespace platform::base::json
