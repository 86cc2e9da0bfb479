/*
 * Wraps a fragment in a page of its own, parses it in document mode and finds the body again in
 * the tree.
 */
#include "body_fragment.hpp"

#include "platform/html/parser_input.hpp"

#include <string>

namespace platform::html {

ParsedDocument parse_body_fragment(std::string_view fragment)
{
    constexpr std::string_view open_body = "<!DOCTYPE html><html><head></head><body>";
    ParsedDocument document { std::string(open_body), nullptr };
    // The text must be complete before the parse, since the nodes point into this buffer and
    // growing it could move it.
    document.input.append(without_parser_traps(fragment));
    auto const library = gumbo_library();
    if (library.is_error())
        return document;
    // A copy, because the library's defaults are shared; with no errors allowed, none are
    // recorded.
    auto options = *library.value()->default_options;
    options.max_errors = 0;
    document.output.reset(library.value()->parse_with_options(&options, document.input.data(), document.input.size()));
    return document;
}

GumboNode const* body_of(ParsedDocument const& document)
{
    if (!document.output)
        return nullptr;
    auto const& children = document.output->root->v.element.children;
    for (unsigned index = 0; index < children.length; ++index) {
        auto const* child = static_cast<GumboNode const*>(children.data[index]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

} // namespace platform::html
