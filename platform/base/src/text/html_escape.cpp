/*
 * Replaces the five HTML markup characters with entities in a single pass over the input, so an
 * ampersand written as part of an entity is not escaped again. The returning overloads scan first
 * and build a new string only when something needs replacing.
 */
#include <platform/base/text/html_escape.hpp>

#include <utility>

namespace platform::base::text {

namespace {

    bool needs_escaping(std::string_view text)
    {
        // Must list the same characters as the switch in append_escaped_html; one missing here
        // would stay unescaped in text holding no other.
        return text.find_first_of("<>&'\"") != std::string_view::npos;
    }

} // namespace

void append_escaped_html(std::string& output, std::string_view text)
{
    for (char const character : text) {
        switch (character) {
        case '<':
            output.append("&lt;");
            break;
        case '>':
            output.append("&gt;");
            break;
        case '&':
            output.append("&amp;");
            break;
        case '\'':
            output.append("&#39;");
            break;
        case '"':
            output.append("&quot;");
            break;
        default:
            output.push_back(character);
        }
    }
}

std::string escape_html(std::string&& text)
{
    if (!needs_escaping(text))
        return std::move(text);
    std::string output;
    // One eighth spare: 800 bytes reserve 900, and denser markup makes the string grow.
    output.reserve(text.size() + text.size() / 8);
    append_escaped_html(output, text);
    return output;
}

std::string escape_html(std::string_view text)
{
    if (!needs_escaping(text))
        return std::string(text);
    std::string output;
    output.reserve(text.size() + text.size() / 8);
    append_escaped_html(output, text);
    return output;
}

std::string escape_html(char const* text)
{
    return escape_html(std::string_view(text));
}

} // namespace platform::base::text
