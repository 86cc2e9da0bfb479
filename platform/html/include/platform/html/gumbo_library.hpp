#pragma once

#include <platform/base/result.hpp>

#include <gumbo.h>

namespace platform::html {

/// The functions of the HTML5 parser that the project calls, and its default options, as loaded from the library.
struct GumboLibrary {
    decltype(&::gumbo_parse_with_options) parse_with_options = nullptr;
    decltype(&::gumbo_destroy_output) destroy_output = nullptr;
    decltype(&::gumbo_get_attribute) get_attribute = nullptr;
    decltype(&::gumbo_normalized_tagname) normalized_tagname = nullptr;
    decltype(&::gumbo_tag_from_original_text) tag_from_original_text = nullptr;
    decltype(&::gumbo_normalize_svg_tagname) normalize_svg_tagname = nullptr;
    GumboOptions const* default_options = nullptr;
};

/// The parser's library, loaded at the first parse instead of with the program (most starts parse no HTML before
/// the window shows), and shared by every later call; fails with the loader's reason, or names what the library
/// lacks.
[[nodiscard]] platform::base::Result<GumboLibrary const*> gumbo_library();

/// The library loaded by an earlier `gumbo_library()` that succeeded, as for what a parse gave; asserts that there
/// was one.
[[nodiscard]] GumboLibrary const& gumbo();

} // namespace platform::html
