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

/// Where the images and media of a sanitised fragment may load from.
struct SanitizeOptions {
    /// Other machines: http, https and scheme-relative URLs (`is_remote_url`). Without them a fragment shown from a
    /// file tells nobody that it was opened.
    bool remote_resources { true };
    /// Relative URLs and those of the application's scheme (`set_application_scheme`): the files the application
    /// serves. A page read outside the application has none;
    /// data URLs of images stay either way.
    bool local_resources { true };
};

/// An untrusted HTML fragment made safe to place into a page. The fragment is parsed as a browser parses the content
/// of a page's body (UTF-8, invalid bytes replaced; CDATA sections and template and frameset start tags read as
/// text, select tags renamed, see `without_parser_traps`) and the tree written out again with only allow-listed
/// HTML, SVG and MathML elements and attributes: comments, scripts, styles, frames and every raw-text element but a
/// textarea go with their content, unknown elements and controls (forms, buttons, selects and their options,
/// textareas) give way to their content, URLs must pass `is_allowed_url` and the options, styles must neither load
/// anything nor place their element fixed or sticky, and an element sits only where the parser would put it again.
/// A fragment that could nest deeper than `max_fragment_nesting`, or any fragment when the parser cannot be loaded,
/// comes back whole as escaped text, its markup shown and nothing parsed. Never fails.
[[nodiscard]] std::string sanitize(std::string_view fragment, SanitizeOptions const& options);

/// `sanitize` with the default options: images and media from anywhere `is_allowed_url` allows.
[[nodiscard]] std::string sanitize(std::string_view fragment);

} // namespace platform::html
