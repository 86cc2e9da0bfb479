#include "remote/json.hpp"

namespace platform::storage::remote {

namespace {

    class Parser {
    public:
        explicit Parser(std::string_view text)
            : m_text(text)
        {
        }

        std::optional<JsonValue> document()
        {
            JsonValue value;
            if (!parse(value, 0))
                return std::nullopt;
            skip_space();
            if (m_at != m_text.size())
                return std::nullopt;
            return value;
        }

    private:
        static constexpr int max_depth = 200;

        void skip_space()
        {
            while (m_at < m_text.size()
                && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
                ++m_at;
        }

        bool literal(std::string_view word)
        {
            if (m_text.substr(m_at, word.size()) != word)
                return false;
            m_at += word.size();
            return true;
        }

        bool parse(JsonValue& value, int depth)
        {
            if (depth > max_depth)
                return false;
            skip_space();
            if (m_at >= m_text.size())
                return false;
            char const c = m_text[m_at];
            if (c == '{')
                return object(value, depth);
            if (c == '[')
                return array(value, depth);
            if (c == '"') {
                value.kind = JsonValue::Kind::String;
                return string(value.text);
            }
            if (literal("true")) {
                value.kind = JsonValue::Kind::Bool;
                value.boolean = true;
                return true;
            }
            if (literal("false")) {
                value.kind = JsonValue::Kind::Bool;
                return true;
            }
            if (literal("null"))
                return true;
            return number(value);
        }

        bool number(JsonValue& value)
        {
            auto const start = m_at;
            while (m_at < m_text.size()
                && ((m_text[m_at] >= '0' && m_text[m_at] <= '9') || m_text[m_at] == '-' || m_text[m_at] == '+'
                    || m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'))
                ++m_at;
            if (m_at == start)
                return false;
            value.kind = JsonValue::Kind::Number;
            value.text = std::string(m_text.substr(start, m_at - start));
            return true;
        }

        static void append_utf8(std::string& out, std::uint32_t code)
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

        bool hex4(std::uint32_t& code)
        {
            if (m_at + 4 > m_text.size())
                return false;
            code = 0;
            for (int i = 0; i < 4; ++i) {
                char const c = m_text[m_at++];
                code <<= 4;
                if (c >= '0' && c <= '9')
                    code |= static_cast<std::uint32_t>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    code |= static_cast<std::uint32_t>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    code |= static_cast<std::uint32_t>(c - 'A' + 10);
                else
                    return false;
            }
            return true;
        }

        bool string(std::string& out)
        {
            ++m_at; // the opening quote
            while (m_at < m_text.size()) {
                char const c = m_text[m_at++];
                if (c == '"')
                    return true;
                if (static_cast<unsigned char>(c) < 0x20)
                    return false;
                if (c != '\\') {
                    out.push_back(c);
                    continue;
                }
                if (m_at >= m_text.size())
                    return false;
                char const escape = m_text[m_at++];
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
                    std::uint32_t code = 0;
                    if (!hex4(code))
                        return false;
                    if (code >= 0xD800 && code < 0xDC00) {
                        std::uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000)
                            return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        return false;
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return false;
                }
            }
            return false;
        }

        bool array(JsonValue& value, int depth)
        {
            value.kind = JsonValue::Kind::Array;
            ++m_at;
            skip_space();
            if (literal("]"))
                return true;
            while (true) {
                value.items.emplace_back();
                if (!parse(value.items.back(), depth + 1))
                    return false;
                skip_space();
                if (literal("]"))
                    return true;
                if (!literal(","))
                    return false;
            }
        }

        bool object(JsonValue& value, int depth)
        {
            value.kind = JsonValue::Kind::Object;
            ++m_at;
            skip_space();
            if (literal("}"))
                return true;
            while (true) {
                skip_space();
                if (m_at >= m_text.size() || m_text[m_at] != '"')
                    return false;
                std::string name;
                if (!string(name))
                    return false;
                skip_space();
                if (!literal(":"))
                    return false;
                value.members.emplace_back(std::move(name), JsonValue {});
                if (!parse(value.members.back().value, depth + 1))
                    return false;
                skip_space();
                if (literal("}"))
                    return true;
                if (!literal(","))
                    return false;
            }
        }

        std::string_view m_text;
        std::size_t m_at { 0 };
    };

} // namespace

JsonValue const* JsonValue::find(std::string_view name) const
{
    if (kind != Kind::Object)
        return nullptr;
    for (auto const& [key, value] : members) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

std::string JsonValue::string(std::string_view name) const
{
    auto const* member = find(name);
    if (!member || (member->kind != Kind::String && member->kind != Kind::Number))
        return {};
    return member->text;
}

std::optional<std::uint64_t> JsonValue::count(std::string_view name) const
{
    auto const text = string(name);
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<JsonValue> parse_json(std::string_view text)
{
    return Parser(text).document();
}

std::string json_quote(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            out += "\\u00";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

} // namespace platform::storage::remote
