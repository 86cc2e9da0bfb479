#pragma once

// Small readers over the parsed HTML tree that the readable-page extractor and the text renderer share.

#include <platform/html/gumbo_library.hpp>

#include <gumbo.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vela_notebook::readable {

/// Nodes deeper than this are not looked into: no readable article nests so deep, and the walks stay far from the
/// end of the thread's stack on hostile pages.
inline constexpr std::size_t max_walk_depth = 256;

/// Frees a parsed document; holds the text it was parsed from, which the tree's source positions point into.
struct GumboOutputDeleter {
    std::shared_ptr<std::string const> input;

    void operator()(GumboOutput* output) const
    {
        platform::html::gumbo().destroy_output(platform::html::gumbo().default_options, output);
    }
};

/// A parsed document; the tree and the text it was parsed from live as long as this owner.
using ParsedHtml = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

/// Pages that open more elements than this inside each other are not parsed: the parser's time grows with the
/// square of the nesting (half a minute at 40,000 levels) and a cell's evaluation cannot be stopped; real pages stay
/// far below it.
inline constexpr std::size_t max_html_nesting = 4096;

/// Parses `html` (read as UTF-8, invalid bytes replaced) without keeping the parser's error list; null when the page
/// nests more than `max_html_nesting` elements, the parser cannot be loaded or it gives nothing.
[[nodiscard]] ParsedHtml parse_html(std::string_view html);

[[nodiscard]] inline bool is_element(GumboNode const* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

[[nodiscard]] inline bool is_text(GumboNode const* node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE;
}

[[nodiscard]] inline GumboTag tag_of(GumboNode const* node)
{
    return is_element(node) ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
}

/// The child nodes of an element or of the document; none for other nodes.
[[nodiscard]] std::span<GumboNode* const> children_of(GumboNode const* node);

/// The value of the attribute `name` (lower case), empty when the element has none.
[[nodiscard]] std::string_view attribute_of(GumboNode const* node, char const* name);

/// Whether the element carries the attribute `name`.
[[nodiscard]] bool has_attribute(GumboNode const* node, char const* name);

/// `text` in ASCII lower case.
[[nodiscard]] std::string ascii_lower(std::string_view text);

/// `text` with runs of HTML white space made one space and none at either end.
[[nodiscard]] std::string collapse_white_space(std::string_view text);

} // namespace vela_notebook::readable
