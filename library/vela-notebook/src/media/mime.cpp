/*
 * Parses MIME types and compares and prints them. A scanner walks the text once from left to
 * right, and parse builds the value from the pieces it cuts out. Type, subtype and parameter names
 * are lowered at that point, which the later comparisons rely on, while parameter values stay as
 * written.
 */
#include "vela_notebook/media/mime.hpp"

#include <algorithm>

namespace vela_notebook::media {

namespace {

    // The token characters of HTTP header grammar (RFC 9110).
    bool is_token_character(char character)
    {
        if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9'))
            return true;
        return std::string_view("!#$%&'*+-.^_`|~").find(character) != std::string_view::npos;
    }

    char lower(char character)
    {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    }

    std::string lower_text(std::string_view text)
    {
        std::string lowered(text);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
        return lowered;
    }

    bool is_blank(char character)
    {
        return character == ' ' || character == '\t';
    }

    // A cursor over text it does not own; the pieces it returns are views into that text. peek and
    // advance do not check for the end, so callers must test at_end first.
    class Scanner {
    public:
        explicit Scanner(std::string_view text)
            : m_text(text)
        {
        }

        [[nodiscard]] bool at_end() const { return m_position == m_text.size(); }
        [[nodiscard]] char peek() const { return m_text[m_position]; }
        void advance() { ++m_position; }

        void skip_blanks()
        {
            while (!at_end() && is_blank(peek()))
                advance();
        }

        bool consume(char character)
        {
            if (at_end() || peek() != character)
                return false;
            advance();
            return true;
        }

        // Takes the longest run of token characters. An empty result means that none stood at the
        // cursor, which parse treats as an error where a token is required.
        std::string_view token()
        {
            auto const start = m_position;
            while (!at_end() && is_token_character(peek()))
                advance();
            return m_text.substr(start, m_position - start);
        }

        // A quoted string, quotes and escapes kept as written; empty when it is not terminated.
        std::string_view quoted()
        {
            // The cursor must stand on the opening quote, which is skipped unread but included in
            // the result. An empty quoted string therefore gives two characters and differs from
            // the empty view that marks a missing closing quote.
            auto const start = m_position;
            advance();
            while (!at_end()) {
                char const character = peek();
                advance();
                // The character after a backslash is skipped unseen, so an escaped quote does not
                // end the string.
                if (character == '\\') {
                    if (at_end())
                        return {};
                    advance();
                    continue;
                }
                if (character == '"')
                    return m_text.substr(start, m_position - start);
            }
            return {};
        }

    private:
        std::string_view m_text;
        std::size_t m_position { 0 };
    };

} // namespace

// Reads type, slash and subtype, then parameters until the end. "Text/HTML; Charset=UTF-8" becomes
// type "text", subtype "html" and parameter "charset" with value "UTF-8". Blanks are allowed
// around semicolons but not at the start of the text or around the equals sign.
Result<Mime> Mime::parse(std::string_view text)
{
    auto const invalid = [text] { return error::Error("invalid MIME type `" + std::string(text) + "`"); };
    Scanner scanner(text);
    auto const type = scanner.token();
    if (type.empty() || !scanner.consume('/'))
        return invalid();
    auto const subtype = scanner.token();
    if (subtype.empty())
        return invalid();
    std::vector<Parameter> parameters;
    scanner.skip_blanks();
    while (!scanner.at_end()) {
        if (!scanner.consume(';'))
            return invalid();
        // A semicolon with nothing but blanks after it is accepted, so "text/html;" parses without
        // parameters.
        scanner.skip_blanks();
        if (scanner.at_end())
            break;
        auto const name = scanner.token();
        if (name.empty() || !scanner.consume('='))
            return invalid();
        std::string_view value;
        if (!scanner.at_end() && scanner.peek() == '"')
            value = scanner.quoted();
        else
            value = scanner.token();
        // Catches both a missing value and an unterminated quoted string, since either leaves the
        // view empty.
        if (value.empty())
            return invalid();
        parameters.push_back(Parameter { lower_text(name), std::string(value) });
        scanner.skip_blanks();
    }
    return Mime(lower_text(type), lower_text(subtype), std::move(parameters));
}

// Gives the subtype up to its first plus sign: "svg+xml" becomes "svg". Without a plus sign, find
// returns npos and substr keeps the whole subtype.
std::string_view Mime::subtype_base() const
{
    std::string_view const subtype = m_subtype;
    return subtype.substr(0, subtype.find('+'));
}

std::string Mime::essence() const
{
    std::string text;
    text.reserve(m_type.size() + 1 + m_subtype.size());
    text.append(m_type).push_back('/');
    text.append(m_subtype);
    return text;
}

// Ignores this type's own parameters and the letter case of the argument. The argument must be a
// bare type and subtype, because a parameter in it would be compared as part of the subtype.
bool Mime::is(std::string_view essence) const
{
    auto const slash = essence.find('/');
    if (slash == std::string_view::npos)
        return false;
    return m_type == lower_text(essence.substr(0, slash)) && m_subtype == lower_text(essence.substr(slash + 1));
}

std::string Mime::to_string() const
{
    std::string text = essence();
    for (auto const& parameter : m_parameters) {
        // Quoted values still carry their quotes and escapes, so they are written back without
        // quoting them again.
        text.append("; ").append(parameter.name).push_back('=');
        text.append(parameter.value);
    }
    return text;
}

} // namespace vela_notebook::media
