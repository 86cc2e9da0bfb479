#pragma once

#include <tarn_core/application/ini.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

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

/// The stored zoom (`Webview` / `zoom`) as a number: a 64-bit float written in full ("1.25"); none when it is
/// missing or anything else ("125%", "", "1.2.3").
[[nodiscard]] std::optional<double> parse_zoom(std::optional<std::string_view> stored);

/// Shows the zoom of `settings` in the window when it differs from the one this component showed last; a missing or
/// unreadable value leaves the zoom as it is, except that settings taken back to none after this component showed a
/// factor show 1 again. The layout calls it on each render, so the window follows every write
/// of the setting; the zoom buttons only store.
void apply_stored_zoom(platform::reactive::Scope& scope, tarn_core::application::IniDocument const& settings);

/// The zoom section: a read-only percentage between plus and minus buttons, a reset and a full-screen switch.
platform::reactive::Node SetZoomLevel(platform::reactive::Scope& scope);

} // namespace vela_engine::view::system::zoom
