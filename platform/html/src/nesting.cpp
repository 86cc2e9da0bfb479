#include "platform/html/nesting.hpp"

#include <algorithm>
#include <iterator>
#include <string>

namespace platform::html {

namespace {

    bool is_ascii_letter(char character)
    {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    }

    std::string ascii_lower(std::string_view text)
    {
        std::string lower(text);
        for (auto& character : lower) {
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
        }
        return lower;
    }

    // Elements that never hold others open: void elements, and those the parser closes at their next sibling.
    bool leaves_nothing_open(std::string_view name)
    {
        constexpr std::string_view names[] = { "area", "base", "br", "col", "embed", "hr", "img", "input", "link",
            "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th",
            "thead", "tbody", "tfoot", "rb", "rt", "rp" };
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    }

    bool holds_raw_text(std::string_view name)
    {
        return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp";
    }

    // Where the end tag of the raw-text element `name` begins at or after `position` (letter case ignored); the end
    // of the text when it has none.
    std::size_t end_tag_position(std::string_view html, std::size_t position, std::string_view name)
    {
        while ((position = html.find("</", position)) != std::string_view::npos) {
            if (ascii_lower(html.substr(position + 2, name.size())) == name)
                return position;
            position += 2;
        }
        return html.size();
    }

    // Just past the comment that begins at `position`, ended as the parser ends it: by "-->" or "--!>", or at once
    // by "<!-->" and "<!--->"; the end of the text when it is never closed.
    std::size_t comment_end(std::string_view html, std::size_t position)
    {
        auto const body = position + 4;
        if (html.substr(body).starts_with(">"))
            return body + 1;
        if (html.substr(body).starts_with("->"))
            return body + 2;
        auto const end = std::min(html.find("-->", body), html.find("--!>", body));
        if (end == std::string_view::npos)
            return html.size();
        return end + (html[end + 2] == '!' ? 4 : 3);
    }

} // namespace

bool nests_deeper_than(std::string_view html, std::size_t limit)
{
    std::size_t depth = 0;
    std::size_t position = 0;
    while ((position = html.find('<', position)) != std::string_view::npos) {
        auto const rest = html.substr(position + 1);
        if (rest.starts_with("!--")) {
            position = comment_end(html, position);
            continue;
        }
        if (rest.starts_with('/')) {
            if (rest.size() > 1 && is_ascii_letter(rest[1]) && depth > 0)
                --depth;
            position += 2;
            continue;
        }
        if (rest.empty() || !is_ascii_letter(rest[0])) {
            position += 1;
            continue;
        }
        std::size_t name_length = 0;
        while (name_length < rest.size()
            && (is_ascii_letter(rest[name_length]) || (rest[name_length] >= '0' && rest[name_length] <= '9')))
            ++name_length;
        auto const name = ascii_lower(rest.substr(0, name_length));
        auto const close = html.find('>', position + 1 + name_length);
        if (close == std::string_view::npos)
            break;
        position = close + 1;
        if (html[close - 1] == '/' || leaves_nothing_open(name))
            continue;
        if (holds_raw_text(name)) {
            position = end_tag_position(html, position, name);
            continue;
        }
        if (++depth > limit)
            return true;
    }
    return false;
}

} // namespace platform::html
