/*
 * Builds JSON values and parses text into them with a recursive descent parser. `parse` runs a
 * `Parser` over the whole text; `parse_value` looks at the first character and hands over to the
 * method for that kind, and arrays and objects call it again one level deeper. The methods share
 * one cursor, `m_position`, which moves only forward, so each must leave it just after what it has
 * read. The first error ends the parse and is passed up unchanged through every level.
 */
#include "json.hpp"

#include <cstdint>

namespace platform::highlight::json {

Value Value::boolean(bool flag)
{
    Value value;
    value.m_kind = Kind::Boolean;
    value.m_flag = flag;
    return value;
}

// Holds the number as its source text; nothing is converted here, so no digits are lost to
// rounding.
Value Value::number(std::string text)
{
    Value value;
    value.m_kind = Kind::Number;
    value.m_text = std::move(text);
    return value;
}

Value Value::string(std::string text)
{
    Value value;
    value.m_kind = Kind::String;
    value.m_text = std::move(text);
    return value;
}

Value Value::array(std::vector<Value> items)
{
    Value value;
    value.m_kind = Kind::Array;
    value.m_items = std::move(items);
    return value;
}

Value Value::object(std::vector<std::pair<std::string, Value>> members)
{
    Value value;
    value.m_kind = Kind::Object;
    value.m_members = std::move(members);
    return value;
}

// Searches from the back so that the last of several equal keys wins: in `{"a":1,"a":2}`, `a`
// finds 2. The factories fill `m_members` for objects alone, so on a value of another kind they
// made the search finds nothing and gives null. The pointer refers into this value and must not
// outlive it.
Value const* Value::find(std::string_view key) const
{
    for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
        if (it->first == key)
            return &it->second;
    }
    return nullptr;
}

// A missing member and one that is not a string both give null, so a caller cannot tell them apart
// here.
std::string const* Value::find_string(std::string_view key) const
{
    auto const* value = find(key);
    if (value == nullptr || !value->is_string())
        return nullptr;
    return &value->text();
}

namespace {

    // Bounds the recursion, and with it the stack that nested input can use. The outermost value
    // has depth 0, and depth 512 is still accepted.
    constexpr int max_depth = 512;

    // Works on a view of the text, which must stay alive during the parse. The resulting values
    // own their strings and do not refer back to it.
    class Parser {
    public:
        explicit Parser(std::string_view text)
            : m_text(text)
        {
        }

        Result<Value> parse_document()
        {
            auto value = parse_value(0);
            if (value.is_error())
                return value;
            // Whitespace may follow the value; anything else, such as a second value, is an error.
            skip_whitespace();
            if (m_position != m_text.size())
                return fail("unexpected text after the value");
            return value;
        }

    private:
        Error fail(std::string_view what) const
        {
            return Error { "invalid JSON at offset " + std::to_string(m_position) + ": " + std::string(what) };
        }

        void skip_whitespace()
        {
            while (m_position < m_text.size()) {
                char const c = m_text[m_position];
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                    return;
                ++m_position;
            }
        }

        // Moves the cursor only on a match, so a failed try costs nothing and the next literal can
        // be tried from the same place. `substr` shortens at the end of the text, so a cut-off
        // literal just compares unequal.
        bool consume_literal(std::string_view literal)
        {
            if (m_text.substr(m_position, literal.size()) != literal)
                return false;
            m_position += literal.size();
            return true;
        }

        Result<Value> parse_value(int depth)
        {
            if (depth > max_depth)
                return fail("nesting too deep");
            // Leading whitespace is skipped here, so callers need not do it before asking for a
            // value.
            skip_whitespace();
            if (m_position >= m_text.size())
                return fail("unexpected end of text");
            char const c = m_text[m_position];
            if (c == '{')
                return parse_object(depth);
            if (c == '[')
                return parse_array(depth);
            if (c == '"') {
                auto text = parse_string();
                if (text.is_error())
                    return text.release_error();
                return Value::string(text.release_value());
            }
            if (consume_literal("true"))
                return Value::boolean(true);
            if (consume_literal("false"))
                return Value::boolean(false);
            if (consume_literal("null"))
                return Value();
            // Whatever starts no other kind ends up here, so `parse_number` is also where a stray
            // character is reported.
            return parse_number();
        }

        Result<Value> parse_number()
        {
            auto const start = m_position;
            auto is_number_char = [](char c) {
                return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
            };
            while (m_position < m_text.size() && is_number_char(m_text[m_position]))
                ++m_position;
            // An empty run means the character cannot belong to a number. Without this check an
            // empty number would be returned and the cursor would not have moved.
            if (m_position == start)
                return fail("unexpected character");
            return Value::number(std::string(m_text.substr(start, m_position - start)));
        }

        // Expects the cursor on the bracket, which `parse_value` has already seen.
        Result<Value> parse_array(int depth)
        {
            ++m_position; // '['
            std::vector<Value> items;
            skip_whitespace();
            // The empty array is settled before the loop, because the loop demands a value on
            // every round. That is also why `[1,]` fails: after the comma, `]` is read as the
            // start of a value.
            if (m_position < m_text.size() && m_text[m_position] == ']') {
                ++m_position;
                return Value::array(std::move(items));
            }
            while (true) {
                auto item = parse_value(depth + 1);
                if (item.is_error())
                    return item;
                items.push_back(item.release_value());
                skip_whitespace();
                if (m_position >= m_text.size())
                    return fail("unterminated array");
                // The separator is consumed as it is read, so after a comma the next round starts
                // right behind it.
                char const c = m_text[m_position++];
                if (c == ']')
                    return Value::array(std::move(items));
                if (c != ',')
                    return fail("expected ',' or ']'");
            }
        }

        // Expects the cursor on the brace. Members are kept in source order, duplicates included;
        // choosing between equal keys is left to `Value::find`.
        Result<Value> parse_object(int depth)
        {
            ++m_position; // '{'
            std::vector<std::pair<std::string, Value>> members;
            skip_whitespace();
            if (m_position < m_text.size() && m_text[m_position] == '}') {
                ++m_position;
                return Value::object(std::move(members));
            }
            while (true) {
                // Needed on later rounds, where whitespace may follow the comma. A closing brace
                // at this point is refused, so `{"a":1,}` is an error.
                skip_whitespace();
                if (m_position >= m_text.size() || m_text[m_position] != '"')
                    return fail("expected a member name");
                auto key = parse_string();
                if (key.is_error())
                    return key.release_error();
                skip_whitespace();
                if (m_position >= m_text.size() || m_text[m_position] != ':')
                    return fail("expected ':'");
                ++m_position;
                auto value = parse_value(depth + 1);
                if (value.is_error())
                    return value;
                // Both results are released into the list, so neither `key` nor `value` may be
                // used after this.
                members.emplace_back(key.release_value(), value.release_value());
                skip_whitespace();
                if (m_position >= m_text.size())
                    return fail("unterminated object");
                char const c = m_text[m_position++];
                if (c == '}')
                    return Value::object(std::move(members));
                if (c != ',')
                    return fail("expected ',' or '}'");
            }
        }

        // The lead byte tells the length of the sequence, and each byte after it carries six bits.
        // U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates are not checked for
        // here.
        static void append_utf8(std::string& out, std::uint32_t code_point)
        {
            if (code_point < 0x80) {
                out.push_back(static_cast<char>(code_point));
            } else if (code_point < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
                out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
            } else if (code_point < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
                out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
                out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
            }
        }

        // Reads four hex digits in either case, most significant first: `00e9` gives 0xE9. On a
        // bad digit the cursor has already moved and `code_unit` is half built, so a caller must
        // give up, as `parse_string` does.
        bool parse_hex4(std::uint32_t& code_unit)
        {
            if (m_text.size() - m_position < 4)
                return false;
            code_unit = 0;
            for (int i = 0; i < 4; ++i) {
                char const c = m_text[m_position++];
                code_unit <<= 4;
                if (c >= '0' && c <= '9')
                    code_unit |= static_cast<std::uint32_t>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    code_unit |= static_cast<std::uint32_t>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    code_unit |= static_cast<std::uint32_t>(c - 'A' + 10);
                else
                    return false;
            }
            return true;
        }

        // Expects the cursor on the opening quote and leaves it after the closing one. Bytes
        // outside escapes are copied unchanged, so UTF-8 text passes through as it is.
        Result<std::string> parse_string()
        {
            ++m_position; // opening quote
            std::string out;
            while (m_position < m_text.size()) {
                char const c = m_text[m_position++];
                if (c == '"')
                    return out;
                if (c != '\\') {
                    out.push_back(c);
                    continue;
                }
                // A backslash as the last character has nothing to escape; this leaves the loop
                // for the unterminated string error.
                if (m_position >= m_text.size())
                    break;
                char const escaped = m_text[m_position++];
                switch (escaped) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t code_point = 0;
                    if (!parse_hex4(code_point))
                        return fail("invalid \\u escape");
                    if (code_point >= 0xD800 && code_point < 0xDC00 && consume_literal("\\u")) {
                        std::uint32_t low = 0;
                        if (!parse_hex4(low))
                            return fail("invalid \\u escape");
                        if (low >= 0xDC00 && low < 0xE000) {
                            // Each half carries ten bits, counted from 0x10000. For D83D and DE00
                            // that is 0x10000 + 0xF400 + 0x200 = 0x1F600.
                            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            append_utf8(out, 0xFFFD);
                            code_point = low;
                        }
                    } else if (code_point >= 0xD800 && code_point < 0xE000) {
                        code_point = 0xFFFD; // a lone surrogate has no UTF-8 form
                    }
                    append_utf8(out, code_point);
                    break;
                }
                default:
                    return fail("invalid escape");
                }
            }
            return fail("unterminated string");
        }

        std::string_view m_text;
        // Never goes beyond the size of `m_text`; `consume_literal` and `parse_hex4` rely on this
        // for their `substr` call and their subtraction.
        std::size_t m_position = 0;
    };

} // namespace

Result<Value> parse(std::string_view text)
{
    return Parser(text).parse_document();
}

} // namespace platform::highlight::json
