#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::layout {

/// The style text that makes `color` (an optional "#", then three or six hexadecimal digits) the page's link colour:
/// a `:root` rule of the link variables, the colour and its hue, saturation and lightness. None for any other text.
[[nodiscard]] std::optional<std::string> link_color_rule(std::string_view color);

} // namespace vela_engine::view::layout
