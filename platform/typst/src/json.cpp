/*
 * Writes one kind of JSON, a quoted string, and reads one kind, an object whose values hold no
 * further objects. The reader makes a single pass over the text with one shared position: the
 * object loop asks for a name, a colon and a value, and the first character of a value picks the
 * parser for it. A step that cannot go on returns an empty optional, which its caller passes up,
 * so malformed text gives no partial result. No parsing function calls itself, so nested input is
 * refused at its first inner bracket and cannot use up the stack.
 */
#include "json.hpp"

#include <cstdint>
#include <cstdio>

namespace platform::typst::json {

namespace {

    // Holds a view and not a copy, so the text must outlive the reader. The parsing functions
    // leave the position where they failed, so a reader serves for one parse; only consume and
    // literal promise to stay put when they do not match.
    class Reader {
    public:
        explicit Reader(std::string_view text)
            : m_text(text)
        {
        }

        // The empty object is settled before the loop, because inside it a name must follow each
        // comma: {"a":1,} fails when string() finds the brace instead of a quote.
        std::optional<FlatObject> object()
        {
            FlatObject members;
            skip_space();
            if (!consume('{'))
                return std::nullopt;
            skip_space();
            if (consume('}'))
                return finish(std::move(members));
            while (true) {
                skip_space();
                auto name = string();
                if (!name)
                    return std::nullopt;
                skip_space();
                if (!consume(':'))
                    return std::nullopt;
                skip_space();
                auto value = field();
                if (!value)
                    return std::nullopt;
                // A repeated name keeps its last value: {"a":1,"a":2} gives 2 for a.
                members.insert_or_assign(std::move(*name), std::move(*value));
                skip_space();
                if (consume('}'))
                    return finish(std::move(members));
                if (!consume(','))
                    return std::nullopt;
            }
        }

    private:
        // Gives the members only when nothing but white space follows the closing brace: for "{}
        // x" the position stops at 3 of 4, and the result is none.
        std::optional<FlatObject> finish(FlatObject members)
        {
            skip_space();
            if (m_position != m_text.size())
                return std::nullopt;
            return members;
        }

        // What is no string, array or known word falls through to number(), which refuses a first
        // character that no number has. A nested object ends there too.
        std::optional<Field> field()
        {
            if (m_position >= m_text.size())
                return std::nullopt;
            char const next = m_text[m_position];
            if (next == '"') {
                auto text = string();
                if (!text)
                    return std::nullopt;
                return Field { std::move(*text) };
            }
            if (next == '[')
                return string_array();
            // Only the word itself is compared. For "truex" this matches, and object() then fails
            // on the x where it needs a comma or a brace.
            if (literal("true"))
                return Field { true };
            if (literal("false"))
                return Field { false };
            if (literal("null"))
                return Field { nullptr };
            return number();
        }

        // Called with the position on the opening bracket, so the first consume always matches.
        std::optional<Field> string_array()
        {
            consume('[');
            std::vector<std::string> items;
            skip_space();
            if (consume(']'))
                return Field { std::move(items) };
            while (true) {
                skip_space();
                // An element must start with a quote, so numbers, null and inner arrays end the
                // parse here.
                auto item = string();
                if (!item)
                    return std::nullopt;
                items.push_back(std::move(*item));
                skip_space();
                if (consume(']'))
                    return Field { std::move(items) };
                if (!consume(','))
                    return std::nullopt;
            }
        }

        // Takes the longest run of characters that occur in numbers and keeps it as text, so no
        // digit is lost to rounding. From "-12.5e3," it keeps "-12.5e3" and leaves the position on
        // the comma.
        std::optional<Field> number()
        {
            auto const start = m_position;
            consume('-');
            auto const digits_start = m_position;
            while (m_position < m_text.size()) {
                char const c = m_text[m_position];
                bool const part_of_number
                    = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
                if (!part_of_number)
                    break;
                ++m_position;
            }
            // An empty run means a lone minus sign or a character that starts no number.
            if (m_position == digits_start)
                return std::nullopt;
            return Field { Number { std::string(m_text.substr(start, m_position - start)) } };
        }

        // Goes in rounds: copy the plain run, then deal with the one character that ended it. Text
        // that runs out before the closing quote gives none.
        std::optional<std::string> string()
        {
            if (!consume('"'))
                return std::nullopt;
            std::string text;
            while (m_position < m_text.size()) {
                // Answers carry texts of megabytes (a document's SVG): plain runs are copied whole.
                auto const run_start = m_position;
                while (m_position < m_text.size() && is_plain(m_text[m_position]))
                    ++m_position;
                text.append(m_text, run_start, m_position - run_start);
                if (m_position >= m_text.size())
                    break;
                char const c = m_text[m_position++];
                if (c == '"')
                    return text;
                // The character is neither plain nor a quote, so past this check it can only be a
                // backslash, and the next one names the escape.
                if (static_cast<unsigned char>(c) < 0x20)
                    return std::nullopt;
                if (m_position >= m_text.size())
                    return std::nullopt;
                char const escape = m_text[m_position++];
                switch (escape) {
                case '"':
                case '\\':
                case '/':
                    text += escape;
                    break;
                case 'b':
                    text += '\b';
                    break;
                case 'f':
                    text += '\f';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'u':
                    if (!unicode_escape(text))
                        return std::nullopt;
                    break;
                default:
                    return std::nullopt;
                }
            }
            return std::nullopt;
        }

        // Without the cast, the bytes of UTF-8 sequences would be negative where char is signed,
        // and would count as control characters.
        static bool is_plain(char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; }

        // Reads the four hex digits after "\u" (and a low surrogate's escape after a high one) as UTF-8.
        bool unicode_escape(std::string& text)
        {
            auto unit = hex4();
            if (!unit)
                return false;
            std::uint32_t code_point = *unit;
            if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                if (!literal("\\u"))
                    return false;
                auto low = hex4();
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return false;
                // Each half of the pair carries ten bits: D83D and DE00 give 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600.
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
            } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
                // A low surrogate with no high one before it stands for no character and has no
                // UTF-8 form.
                return false;
            }
            append_utf8(text, code_point);
            return true;
        }

        // Needs exactly four digits in either case, the most significant first: 00e9 gives 0xE9.
        std::optional<std::uint32_t> hex4()
        {
            // The subtraction cannot wrap, since the position never passes the end of the text.
            if (m_text.size() - m_position < 4)
                return std::nullopt;
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                char const c = m_text[m_position++];
                value <<= 4;
                if (c >= '0' && c <= '9')
                    value |= static_cast<std::uint32_t>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    value |= static_cast<std::uint32_t>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    value |= static_cast<std::uint32_t>(c - 'A' + 10);
                else
                    return std::nullopt;
            }
            return value;
        }

        // Uses the shortest form that holds the code point: 0xE9 takes two bytes, 0xC0 | 3 = 0xC3
        // and 0x80 | 0x29 = 0xA9. The caller has ruled out surrogates, and the highest pair gives
        // 0x10FFFF, so four bytes are enough.
        static void append_utf8(std::string& text, std::uint32_t code_point)
        {
            if (code_point < 0x80) {
                text += static_cast<char>(code_point);
            } else if (code_point < 0x800) {
                text += static_cast<char>(0xC0 | (code_point >> 6));
                text += static_cast<char>(0x80 | (code_point & 0x3F));
            } else if (code_point < 0x10000) {
                text += static_cast<char>(0xE0 | (code_point >> 12));
                text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (code_point & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | (code_point >> 18));
                text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
                text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (code_point & 0x3F));
            }
        }

        // Near the end substr gives a shorter piece, which compares unequal, so no length check is
        // needed.
        bool literal(std::string_view word)
        {
            if (m_text.substr(m_position, word.size()) != word)
                return false;
            m_position += word.size();
            return true;
        }

        bool consume(char expected)
        {
            if (m_position < m_text.size() && m_text[m_position] == expected) {
                ++m_position;
                return true;
            }
            return false;
        }

        // These four are all the white space JSON allows; std::isspace would take more and depends
        // on the locale.
        void skip_space()
        {
            while (m_position < m_text.size()
                && (m_text[m_position] == ' ' || m_text[m_position] == '\t' || m_text[m_position] == '\n'
                    || m_text[m_position] == '\r'))
                ++m_position;
        }

        std::string_view m_text;
        // Index of the next unread character, at most m_text.size().
        std::size_t m_position = 0;
    };

} // namespace

std::string quote(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        // A raw line feed is not allowed in a JSON string, and it would also split a request sent
        // as one line.
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            // The cast keeps bytes above 0x7F out of this branch, so UTF-8 text passes through
            // unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                // The escape takes six characters and a terminating zero, so seven of the eight
                // bytes.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

// The result owns its strings, so the text may go away once this returns.
std::optional<FlatObject> parse_flat_object(std::string_view text)
{
    return Reader(text).object();
}

} // namespace platform::typst::json
