#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::html {

/// Elements nested deeper than this in a fragment are left out with their content, and a fragment whose tags could
/// nest deeper than `max_fragment_nesting` is not parsed at all (the parser's time grows with the square of the
/// nesting).
inline constexpr std::size_t max_kept_depth = 512;
inline constexpr std::size_t max_fragment_nesting = 4096;

/// An untrusted HTML fragment made safe to place into a page. The fragment is parsed as a browser parses the content
/// of a page's body (UTF-8, invalid bytes replaced; CDATA sections and select, template and frameset start tags read
/// as text, see `without_parser_traps`) and the tree written out again with only allow-listed HTML, SVG and
/// MathML elements and attributes: comments, scripts, styles, frames, forms and every raw-text element go with
/// their content, unknown elements give way to their content, URLs must pass `is_allowed_url`, styles must not load
/// anything, and an element sits only where the parser would put it again. A fragment that could nest deeper than
/// `max_fragment_nesting` comes back whole as escaped text, its markup shown and nothing parsed. Never fails.
[[nodiscard]] std::string sanitize(std::string_view fragment);

} // namespace platform::html
