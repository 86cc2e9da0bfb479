/*
 * Escapes text for use in HTML content and quoted attributes, copying it character by character
 * only if something in it needs escaping.
 */
#include "vela_notebook/highlight/escape.hpp"

namespace vela_notebook::highlight {

namespace {

    bool needs_escaping(std::string_view text)
    {
        // This set must match the cases in `escaped`; a character missing here would pass through
        // unescaped when it stands alone.
        return text.find_first_of("<>&'\"") != std::string_view::npos;
    }

    std::string escaped(std::string_view text)
    {
        std::string out;
        out.reserve(text.size() + text.size() / 8);
        for (char const character : text) {
            switch (character) {
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '&':
                out.append("&amp;");
                break;
            case '\'':
                out.append("&#39;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                out.push_back(character);
            }
        }
        return out;
    }

} // namespace

// An argument that needs no escaping is moved to the result, keeping its buffer.
std::string escape_html(std::string&& text)
{
    if (!needs_escaping(text))
        return std::move(text);
    return escaped(text);
}

std::string escape_html(std::string_view text)
{
    if (!needs_escaping(text))
        return std::string(text);
    return escaped(text);
}

// Without this overload a string literal would be ambiguous between the other two. `text` must not
// be null.
std::string escape_html(char const* text)
{
    return escape_html(std::string_view(text));
}

} // namespace vela_notebook::highlight
