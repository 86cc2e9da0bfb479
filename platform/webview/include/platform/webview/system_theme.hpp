#pragma once

#include "platform/webview/result.hpp"

#include <string_view>

namespace platform::webview {

/// Whether a desktop colour-scheme value asks for a light theme: "prefer-dark" is dark, "default" and
/// "prefer-light" are light; any other text fails.
Result<bool> light_theme_of_color_scheme(std::string_view color_scheme);

/// Whether the desktop asks applications for a light theme, from its interface setting "color-scheme"; fails when
/// the desktop has no such setting.
Result<bool> system_prefers_light_theme();

} // namespace platform::webview
