#pragma once

#include <vela_notebook/notebook/file_services.hpp>

#include <string>
#include <string_view>

namespace vela_engine::view::layout {

/// The `svg` element of the kit's icon named `name` (the first icon set that has one), drawn in the text colour at
/// 16 pixels; empty for a name no set has.
[[nodiscard]] std::string icon_svg_markup(std::string_view name);

/// The file services a notebook is saved or exported with from the window: the notebook library's defaults, and the
/// kit's icons for the standalone page.
[[nodiscard]] vela_notebook::notebook::FileServices page_export_file_services();

} // namespace vela_engine::view::layout
