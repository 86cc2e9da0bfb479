#include "readable/html.hpp"

#include <algorithm>
#include <iterator>

namespace vela_notebook::readable {

namespace {

    bool is_html_space(char character)
    {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f';
    }

    bool is_ascii_letter(char character)
    {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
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
    // of the page when it has none.
    std::size_t end_tag_position(std::string_view html, std::size_t position, std::string_view name)
    {
        while ((position = html.find("</", position)) != std::string_view::npos) {
            auto const candidate = html.substr(position + 2, name.size());
            if (ascii_lower(candidate) == name)
                return position;
            position += 2;
        }
        return html.size();
    }

    // Whether the page opens more than `max_html_nesting` elements inside each other, counting start tags against
    // end tags. The count errs high (an element left unclosed counts as open), never low.
    bool nests_too_deep(std::string_view html)
    {
        std::size_t depth = 0;
        std::size_t position = 0;
        while ((position = html.find('<', position)) != std::string_view::npos) {
            auto const rest = html.substr(position + 1);
            if (rest.starts_with("!--")) {
                auto const end = html.find("-->", position + 4);
                position = end == std::string_view::npos ? html.size() : end + 3;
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
            if (++depth > max_html_nesting)
                return true;
        }
        return false;
    }

} // namespace

ParsedHtml parse_html(std::string_view html)
{
    if (nests_too_deep(html))
        return nullptr;
    auto options = kGumboDefaultOptions;
    // The extractor never reads the parser's error list; keeping none saves memory on broken pages.
    options.max_errors = 0;
    return ParsedHtml(gumbo_parse_with_options(&options, html.data(), html.size()));
}

std::span<GumboNode* const> children_of(GumboNode const* node)
{
    GumboVector const* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT)
        children = &node->v.document.children;
    else if (is_element(node))
        children = &node->v.element.children;
    if (!children || children->length == 0)
        return {};
    return { reinterpret_cast<GumboNode* const*>(children->data), children->length };
}

std::string_view attribute_of(GumboNode const* node, char const* name)
{
    if (!is_element(node))
        return {};
    auto const* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
    return attribute ? std::string_view(attribute->value) : std::string_view();
}

bool has_attribute(GumboNode const* node, char const* name)
{
    return is_element(node) && gumbo_get_attribute(&node->v.element.attributes, name) != nullptr;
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

std::string collapse_white_space(std::string_view text)
{
    std::string collapsed;
    collapsed.reserve(text.size());
    bool pending_space = false;
    for (auto const character : text) {
        if (is_html_space(character)) {
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space)
            collapsed += ' ';
        pending_space = false;
        collapsed += character;
    }
    return collapsed;
}

} // namespace vela_notebook::readable
