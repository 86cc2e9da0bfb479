#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <array>
#include <string>

namespace vela_engine::view::system::zoom {

/// The zoom factors the buttons step through, ascending; 1.0 is the reset.
constexpr std::array<double, 11> zoom_levels { 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0 };

/// The first step above `factor`; `factor` itself when none is (2.0 or more, or not a number).
[[nodiscard]] double step_up(double factor);
/// The last step below `factor`; `factor` itself when none is (0.5 or less, or not a number).
[[nodiscard]] double step_down(double factor);

/// The factor in percent with the fraction cut off, and "%": 0.678 gives "67%"; a negative product or not a number
/// gives "0%".
[[nodiscard]] std::string percentage_text(double factor);

/// The shortest decimal text that reads back as `factor`, without exponent or trailing zeros: 1.0 gives "1".
[[nodiscard]] std::string zoom_text(double factor);

/// The stored zoom (`Webview` / `zoom`) as a number; 1.0 when it is missing or does not read as one.
[[nodiscard]] double read_zoom(std::optional<std::string_view> stored);

/// The zoom section: a read-only percentage between plus and minus buttons, a reset and a full-screen switch.
platform::reactive::Node SetZoomLevel(platform::reactive::Scope& scope);

} // namespace vela_engine::view::system::zoom
