/*
 * Wraps the Gumbo parser for the extractor: it parses a page into a tree that owns its input, and
 * gives access to children and attributes without copying them. The spans and views handed out
 * point into that tree and must not outlive it. The text helpers return new strings.
 */
#include "readable/html.hpp"

#include <platform/html/nesting.hpp>
#include <platform/html/parser_input.hpp>

namespace vela_notebook::readable {

namespace {

    bool is_html_space(char character)
    {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f';
    }

} // namespace

ParsedHtml parse_html(std::string_view html)
{
    // Checked before parsing, so markup nested too deeply never reaches the parser; the caller
    // gets the same null as for a library that fails to load.
    if (platform::html::nests_deeper_than(html, max_html_nesting))
        return nullptr;
    auto const library = platform::html::gumbo_library();
    if (library.is_error())
        return nullptr;
    auto options = *library.value()->default_options;
    // The extractor never reads the parser's error list; keeping none saves memory on broken pages.
    options.max_errors = 0;
    auto input = std::make_shared<std::string const>(platform::html::without_parser_traps(html));
    auto* output = library.value()->parse_with_options(&options, input->data(), input->size());
    // Gumbo's tree refers to the input buffer, so the deleter holds it for as long as the tree
    // lives. Moving the shared pointer leaves the bytes in place.
    return ParsedHtml(output, GumboOutputDeleter { std::move(input) });
}

std::span<GumboNode* const> children_of(GumboNode const* node)
{
    GumboVector const* children = nullptr;
    // The node's data is a union, so its type decides which member may be read; text nodes have no
    // children.
    if (node->type == GUMBO_NODE_DOCUMENT)
        children = &node->v.document.children;
    else if (is_element(node))
        children = &node->v.element.children;
    if (!children || children->length == 0)
        return {};
    return { reinterpret_cast<GumboNode* const*>(children->data), children->length };
}

// A missing attribute and an empty one both give an empty view; `has_attribute` tells them apart.
std::string_view attribute_of(GumboNode const* node, char const* name)
{
    if (!is_element(node))
        return {};
    auto const* attribute = platform::html::gumbo().get_attribute(&node->v.element.attributes, name);
    return attribute ? std::string_view(attribute->value) : std::string_view();
}

bool has_attribute(GumboNode const* node, char const* name)
{
    return is_element(node) && platform::html::gumbo().get_attribute(&node->v.element.attributes, name) != nullptr;
}

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    for (auto& character : lower) {
        // Only ASCII letters change, so the bytes of longer UTF-8 characters stay intact.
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
            // A space is written only once another character follows, and not at the start, so ` a
            // b ` becomes `a b`.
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
