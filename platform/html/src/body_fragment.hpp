#pragma once

#include "platform/html/gumbo_library.hpp"

#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform::html {

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const { gumbo().destroy_output(gumbo().default_options, output); }
};

/// A parsed document with the text it was parsed from, which its nodes point into.
struct ParsedDocument {
    std::string input;
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output;
};

/// Parses `fragment` as the content of an open body (the parser's own fragment mode ends the process on some inputs,
/// an assertion of its own, which the document mode does not), with the parser's traps written as text first. The
/// caller checks the nesting beforehand. Gives no output when the parser cannot be loaded.
ParsedDocument parse_body_fragment(std::string_view fragment);

/// The body element of a parsed document, or null (also when the parser gave nothing).
GumboNode const* body_of(ParsedDocument const& document);

} // namespace platform::html
