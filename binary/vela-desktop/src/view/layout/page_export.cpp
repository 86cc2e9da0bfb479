/*
 * Builds the file services for exporting a notebook as a page: the notebook library's defaults,
 * with the icon function and the language replaced. Icons are written out as self-contained SVG
 * text from the shape table of the UI library.
 */
#include <vela_engine/view/layout/page_export.hpp>

#include <vela_notebook/notebook/default_services.hpp>

#include <tarn_ui/icon/shapes.hpp>

#include <tarn_core/i18n/bundle_table.hpp>

#include <algorithm>
#include <iterator>
#include <utility>

namespace vela_engine::view::layout {

std::string icon_svg_markup(std::string_view name)
{
    using tarn_ui::icon::shape_table;
    auto const found = std::find_if(
        std::begin(shape_table), std::end(shape_table), [name](auto const& shape) { return shape.name == name; });
    // An unknown name gives an empty string, so the caller gets no markup instead of an error.
    if (found == std::end(shape_table))
        return {};
    std::string svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"");
    svg.append(found->view_box).append("\" aria-hidden=\"true\"");
    // Stroke shapes are outlines and would be filled in without `none`. Both kinds paint with
    // `currentColor`, so an icon takes the colour of the text around it.
    if (found->paint == tarn_ui::icon::Paint::Stroke)
        svg.append(" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
                   "stroke-linejoin=\"round\"");
    else
        svg.append(" fill=\"currentColor\"");
    svg.append(">").append(found->body).append("</svg>");
    return svg;
}

vela_notebook::notebook::FileServices page_export_file_services(std::string language)
{
    auto services = vela_notebook::notebook::default_file_services();
    services.icon_svg = icon_svg_markup;
    services.language = std::move(language);
    return services;
}

vela_notebook::notebook::FileServices page_export_file_services()
{
    return page_export_file_services(tarn_core::i18n::default_locale().to_string());
}

} // namespace vela_engine::view::layout
