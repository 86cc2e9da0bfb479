#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::html {

/// The text a reader sees of an HTML fragment, with no line-width limit: the texts in document order, white space
/// outside `pre` collapsed to one blank, a line break for `br` and around block elements, entities decoded; scripts,
/// styles and templates leave nothing. None for a fragment that could nest deeper than `max_fragment_nesting`, or when
/// the parser cannot be loaded.
[[nodiscard]] std::optional<std::string> fragment_text(std::string_view fragment);

} // namespace platform::html
