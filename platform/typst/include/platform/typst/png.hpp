#pragma once

#include "platform/typst/result.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::typst {

/// Renders an SVG text to PNG bytes on a white background at `pixels_per_point` pixels per point of the SVG's
/// size (2 gives 144 pixels per inch); fails when librsvg cannot read the SVG, it has no size, or the scale is not
/// positive.
Result<std::vector<std::uint8_t>> svg_to_png(std::string_view svg, double pixels_per_point);

} // namespace platform::typst
