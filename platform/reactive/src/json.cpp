/*
 * Turns JSON text into a tree of Value objects and writes such a tree back as text. Reading is
 * recursive descent: parse gives the text to a Parser, whose methods share one cursor and report
 * failure as nullopt, which passes up through the callers so that no partial tree gets out. The
 * accessors answer a wrong type or a missing member with shared empty constants or the caller's
 * fallback. Writing appends to the caller's string, with append_value recursing through arrays and
 * objects and leaving strings and numbers to their own writers.
 */
#include "json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform::reactive::json {

namespace {

// The accessors return references, so their "nothing there" result must be an object that outlives
// the call.
std::string const empty_string;
Array const empty_array;
Object const empty_object;

// Bounds the recursion between parse_value, parse_array and parse_object, so nested input cannot
// use unlimited stack. The outermost value counts as depth 0.
constexpr int max_depth = 64;

// Holds only a view, so the text must outlive the parser. The cursor moves forward except where
// parse_string puts it back after a failed surrogate pair.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) { }

    std::optional<Value> parse_document()
    {
        auto value = parse_value(0);
        skip_space();
        // Anything but whitespace after the value fails the document: "1 2" stops with the cursor
        // on the 2.
        if (!value || m_position != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void skip_space()
    {
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_position;
        }
    }

    // Moves the cursor only on a match, so callers can try one word after another. Near the end
    // substr gives a shorter piece, which compares unequal.
    bool consume(std::string_view word)
    {
        if (m_text.substr(m_position, word.size()) != word)
            return false;
        m_position += word.size();
        return true;
    }

    std::optional<Value> parse_value(int depth)
    {
        if (depth > max_depth)
            return std::nullopt;
        skip_space();
        if (m_position >= m_text.size())
            return std::nullopt;
        char c = m_text[m_position];
        if (c == '{')
            return parse_object(depth);
        if (c == '[')
            return parse_array(depth);
        if (c == '"') {
            auto text = parse_string();
            if (!text)
                return std::nullopt;
            return Value(std::move(*text));
        }
        // The character after the word is not looked at here: in "truex" the x stays unread, and
        // the caller rejects it because it expects a separator, a closing bracket or the end.
        if (consume("true"))
            return Value(true);
        if (consume("false"))
            return Value(false);
        if (consume("null"))
            return Value();
        // Whatever is left must be a number; any other character fails there for want of a digit.
        return parse_number();
    }

    // Checks the JSON grammar by hand before converting, because std::from_chars also takes forms
    // JSON forbids, such as "inf", ".5" or "1.".
    std::optional<Value> parse_number()
    {
        std::size_t start = m_position;
        if (m_position < m_text.size() && m_text[m_position] == '-')
            ++m_position;
        auto digits = [&] {
            std::size_t first = m_position;
            while (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9')
                ++m_position;
            return m_position > first;
        };
        std::size_t integer_start = m_position;
        if (!digits())
            return std::nullopt;
        // The sign is not counted: "-012" has three integer digits starting with 0 and fails,
        // while "0", "-0" and "0.5" pass.
        if (m_text[integer_start] == '0' && m_position - integer_start > 1)
            return std::nullopt; // no leading zeros
        if (m_position < m_text.size() && m_text[m_position] == '.') {
            ++m_position;
            if (!digits())
                return std::nullopt;
        }
        if (m_position < m_text.size() && (m_text[m_position] == 'e' || m_text[m_position] == 'E')) {
            ++m_position;
            if (m_position < m_text.size() && (m_text[m_position] == '+' || m_text[m_position] == '-'))
                ++m_position;
            if (!digits())
                return std::nullopt;
        }
        double number = 0;
        auto [end, error] = std::from_chars(m_text.data() + start, m_text.data() + m_position, number);
        // A number beyond the range of double, such as 1e999, gives an error here and fails the
        // whole document.
        if (error != std::errc() || end != m_text.data() + m_position)
            return std::nullopt;
        return Value(number);
    }

    // Reads exactly four hex digits, shifting four bits for each: "00e9" gives 0xE9. After a bad
    // digit the cursor has already moved, so the caller must give up or restore it.
    std::optional<unsigned> parse_hex4()
    {
        if (m_position + 4 > m_text.size())
            return std::nullopt;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_position++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return code;
    }

    // Expects a code point of at most 0x10FFFF that is no surrogate; parse_string sorts those out
    // first. For example 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    static void append_utf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Must be called with the cursor on the opening quote, and leaves it just past the closing
    // one. Bytes from 0x80 up are copied without a UTF-8 check; append_string does that check when
    // writing.
    std::optional<std::string> parse_string()
    {
        ++m_position; // opening quote
        std::string out;
        while (m_position < m_text.size()) {
            char c = m_text[m_position++];
            if (c == '"')
                return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_position >= m_text.size())
                return std::nullopt;
            char escape = m_text[m_position++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escape);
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
                auto code = parse_hex4();
                if (!code)
                    return std::nullopt;
                if (*code >= 0xD800 && *code < 0xDC00) {
                    // A high surrogate pairs with the low one that must follow; a lone one becomes U+FFFD.
                    std::size_t saved = m_position;
                    if (consume("\\u")) {
                        auto low = parse_hex4();
                        if (low && *low >= 0xDC00 && *low < 0xE000) {
                            append_utf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
                            break;
                        }
                    }
                    m_position = saved;
                    append_utf8(out, 0xFFFD);
                    break;
                }
                // A low surrogate gets here only when no high one came directly before it, since a
                // pair is consumed whole above.
                if (*code >= 0xDC00 && *code < 0xE000) {
                    append_utf8(out, 0xFFFD);
                    break;
                }
                append_utf8(out, *code);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // The closing bracket is accepted at once only for an empty array. After a comma a value must
    // follow, so "[1,]" fails.
    std::optional<Value> parse_array(int depth)
    {
        ++m_position;
        Array items;
        skip_space();
        if (consume("]"))
            return Value(std::move(items));
        while (true) {
            auto item = parse_value(depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
            skip_space();
            if (consume("]"))
                return Value(std::move(items));
            if (!consume(","))
                return std::nullopt;
        }
    }

    std::optional<Value> parse_object(int depth)
    {
        ++m_position;
        Object members;
        skip_space();
        if (consume("}"))
            return Value(std::move(members));
        while (true) {
            skip_space();
            // parse_string skips its first character unseen, so the quote has to be checked here.
            // This also refuses a trailing comma, as in {"a":1,}.
            if (m_position >= m_text.size() || m_text[m_position] != '"')
                return std::nullopt;
            auto name = parse_string();
            if (!name)
                return std::nullopt;
            skip_space();
            if (!consume(":"))
                return std::nullopt;
            auto value = parse_value(depth + 1);
            if (!value)
                return std::nullopt;
            // Repeated names are all kept, in text order; find then returns the first.
            members.emplace_back(std::move(*name), std::move(*value));
            skip_space();
            if (consume("}"))
                return Value(std::move(members));
            if (!consume(","))
                return std::nullopt;
        }
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};

// Length of the valid UTF-8 sequence at `text[index]`, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t index)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(index);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0x80 to 0xBF are continuation
    // bytes, so none of them can lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Has to come before the loop, which reads the continuation bytes without a bounds check.
    if (index + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(index + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(index + i) & 0x3F);
    }
    // Refuses what the lead byte alone cannot: E0 80 80 decodes to 0 and is overlong, ED A0 80
    // gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return 0;
    return length;
}

} // namespace

std::string const& Value::as_string() const
{
    if (auto const* text = std::get_if<std::string>(&m_data))
        return *text;
    return empty_string;
}

Array const& Value::as_array() const
{
    // Copies of a Value share one array through the shared_ptr, hence the double dereference.
    if (auto const* array = std::get_if<std::shared_ptr<Array>>(&m_data))
        return **array;
    return empty_array;
}

Object const& Value::as_object() const
{
    if (auto const* object = std::get_if<std::shared_ptr<Object>>(&m_data))
        return **object;
    return empty_object;
}

// Searches linearly. For a Value that is no object, as_object gives the empty object and the loop
// never runs. The pointer refers into the object's own storage.
Value const* Value::find(std::string_view name) const
{
    for (auto const& [member_name, value] : as_object()) {
        if (member_name == name)
            return &value;
    }
    return nullptr;
}

std::string const& Value::string_at(std::string_view name) const
{
    auto const* value = find(name);
    return value ? value->as_string() : empty_string;
}

// A missing member and a member of another type both give the fallback; no string is converted to
// a number.
double Value::number_at(std::string_view name, double fallback) const
{
    auto const* value = find(name);
    return value ? value->as_number(fallback) : fallback;
}

bool Value::bool_at(std::string_view name, bool fallback) const
{
    auto const* value = find(name);
    return value ? value->as_bool(fallback) : fallback;
}

// The tree owns copies of its strings, so `text` need not outlive the result.
std::optional<Value> parse(std::string_view text)
{
    return Parser(text).parse_document();
}

void append_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t index = 0;
    while (index < text.size()) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x80) {
            std::size_t length = utf8_sequence_length(text, index);
            if (length == 0) {
                // Skips just one byte, so valid text after a broken sequence survives: C3 followed
                // by "A" gives U+FFFD and then "A".
                out.append("\xEF\xBF\xBD");
                ++index;
                continue;
            }
            // U+2028 and U+2029 end a line in older JavaScript; escaped, the text is safe inside a script.
            if (length == 3 && byte == 0xE2 && static_cast<unsigned char>(text[index + 1]) == 0x80
                && (static_cast<unsigned char>(text[index + 2]) & 0xFE) == 0xA8) {
                // The mask above ignores the lowest bit, so the third byte is A8 or A9 here.
                out.append(static_cast<unsigned char>(text[index + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
            } else {
                out.append(text.substr(index, length));
            }
            index += length;
            continue;
        }
        ++index;
        // Each `continue` in this switch goes on with the while loop, skipping the plain copy at
        // its end.
        switch (byte) {
        case '"':
            out.append("\\\"");
            continue;
        case '\\':
            out.append("\\\\");
            continue;
        case '\n':
            out.append("\\n");
            continue;
        case '\r':
            out.append("\\r");
            continue;
        case '\t':
            out.append("\\t");
            continue;
        case '<':
            // Keeps "</script>" and "<!--" out of any script text that embeds the JSON.
            out.append("\\u003c");
            continue;
        default:
            break;
        }
        if (byte < 0x20) {
            out.append("\\u00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
            continue;
        }
        out.push_back(static_cast<char>(byte));
    }
    out.push_back('"');
}

void append_integer(std::string& out, std::int64_t number)
{
    // The longest 64-bit value, the minimum, takes 20 characters, so to_chars cannot run out of
    // room.
    std::array<char, 24> buffer {};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    (void)error;
    out.append(buffer.data(), end);
}

void append_number(std::string& out, double number)
{
    // JSON has no notation for NaN or infinity. Read back, the null is no number, so number_at
    // returns its fallback.
    if (!std::isfinite(number)) {
        out.append("null");
        return;
    }
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308.
    std::array<char, 32> buffer {};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    (void)error;
    out.append(buffer.data(), end);
}

void append_value(std::string& out, Value const& value)
{
    if (value.is_null()) {
        out.append("null");
    } else if (value.is_bool()) {
        out.append(value.as_bool() ? "true" : "false");
    } else if (value.is_number()) {
        append_number(out, value.as_number());
    } else if (value.is_string()) {
        append_string(out, value.as_string());
    } else if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (auto const& item : value.as_array()) {
            if (!first)
                out.push_back(',');
            first = false;
            append_value(out, item);
        }
        out.push_back(']');
    } else {
        // An object is the one type left after the tests above. A new alternative in Value would
        // need its own branch before this one.
        out.push_back('{');
        bool first = true;
        for (auto const& [name, member] : value.as_object()) {
            if (!first)
                out.push_back(',');
            // The comma goes before each member but the first, so none trails and an empty object
            // becomes {}.
            first = false;
            append_string(out, name);
            out.push_back(':');
            append_value(out, member);
        }
        out.push_back('}');
    }
}

} // namespace platform::reactive::json
