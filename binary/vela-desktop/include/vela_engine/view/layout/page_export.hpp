#pragma once

#include <vela_notebook/notebook/file_services.hpp>

#include <string>
#include <string_view>

namespace vela_engine::view::layout {

/// The `svg` element of the kit's icon named `name` (the first icon set that has one), drawn in the text colour at
/// 16 pixels; empty for a name no set has.
[[nodiscard]] std::string icon_svg_markup(std::string_view name);

/// The file services a notebook is saved or exported with: the notebook library's defaults, the kit's icons for the
/// standalone page and `language` as the page's language.
[[nodiscard]] vela_notebook::notebook::FileServices page_export_file_services(std::string language);

/// `page_export_file_services` in the application's locale, for the window.
[[nodiscard]] vela_notebook::notebook::FileServices page_export_file_services();

} // namespace vela_engine::view::layout
