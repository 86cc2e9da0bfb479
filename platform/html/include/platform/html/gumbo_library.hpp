#pragma once

#include <platform/base/result.hpp>

#include <gumbo.h>

#include <cassert>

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

namespace detail {
    /// The functions as loaded, filled in once by the first `gumbo_library()` that succeeds (before it returns, so
    /// that every caller it answered sees them); read directly, as a linked library's would be, by the walks over
    /// what a parse gave.
    extern constinit GumboLibrary loaded_gumbo;
} // namespace detail

/// The library loaded by an earlier `gumbo_library()` that succeeded, as for what a parse gave; asserts that there
/// was one.
[[nodiscard]] inline GumboLibrary const& gumbo()
{
    assert(detail::loaded_gumbo.parse_with_options && "the HTML parser is used before it is loaded");
    return detail::loaded_gumbo;
}

} // namespace platform::html
