/*
 * Draws icons by reference: the sprite holds one symbol for each shape in the table, and an icon
 * is a small svg whose use element points to its symbol. The sprite must therefore be in the same
 * page as the icons. Colours are set on the outer svg and inherited by the symbol's content. An
 * icon can be made as nodes, through the span and the shape component it is given, or as a markup
 * string.
 */
#include "tarn_ui/icon/svg_icon.hpp"

#include <platform/base/text/html_escape.hpp>

namespace tarn_ui::icon {

using platform::reactive::Element;
using platform::reactive::Node;

namespace {

    constexpr char const* svg_namespace = "http://www.w3.org/2000/svg";

    // For 16 and 24 this gives "width:16px;height:24px".
    std::string style_text(std::uint32_t width, std::uint32_t height)
    {
        std::string text = "width:";
        text.append(std::to_string(width));
        text.append("px;height:");
        text.append(std::to_string(height));
        text.append("px");
        return text;
    }

    std::string_view family_name(Family family)
    {
        switch (family) {
        case Family::Lucide:
            return "lucide";
        case Family::Bootstrap:
            return "bootstrap";
        case Family::FontAwesomeSolid:
            return "font-awesome-solid";
        case Family::FontAwesomeBrands:
            return "font-awesome-brands";
        }
        // Reached by a value that none of the cases names.
        return "other";
    }

} // namespace

// Both the sprite and the references build their ids here, so that the two match: a Lucide shape
// named "x" gets "icon-lucide-x".
std::string symbol_id(ShapeData const& shape)
{
    std::string id("icon-");
    id.append(family_name(shape.family)).append("-").append(shape.name);
    return id;
}

std::string symbol_reference(ShapeData const& shape)
{
    std::string reference("<use href=\"#");
    reference.append(symbol_id(shape)).append("\"></use>");
    return reference;
}

Node IconSprite(platform::reactive::Scope&)
{
    std::string symbols;
    for (auto const& shape : shape_table) {
        // View box and body go in as markup, without escaping, so the table must hold well-formed
        // text.
        symbols.append("<symbol id=\"").append(symbol_id(shape)).append("\" viewBox=\"");
        symbols.append(shape.view_box).append("\">").append(shape.body).append("</symbol>");
    }
    // Out of the flow and of the accessibility tree; not `display: none`, which some engines apply to the uses too.
    return Element("svg")
        .element_namespace(svg_namespace)
        .attribute("class", "icon-sprite")
        .attribute("width", "0")
        .attribute("height", "0")
        .attribute("aria-hidden", "true")
        .attribute("style", "position:absolute;width:0;height:0;overflow:hidden")
        .inner_html(std::move(symbols))
        .build();
}

Node draw_shape(ShapeData const& shape, ShapeProps const& props)
{
    Element svg("svg");
    svg.element_namespace(svg_namespace)
        .attribute("width", static_cast<std::int64_t>(props.width))
        .attribute("height", static_cast<std::int64_t>(props.height))
        .attribute("viewBox", std::string(shape.view_box));
    // Stroked shapes turn the fill off, as svg would otherwise fill them with black by default.
    switch (shape.paint) {
    case Paint::Stroke:
        svg.attribute("fill", "none")
            .attribute("stroke", props.color)
            .attribute("stroke-width", "2")
            .attribute("stroke-linecap", "round")
            .attribute("stroke-linejoin", "round");
        break;
    case Paint::Fill:
        svg.attribute("fill", props.color);
        break;
    }
    if (!props.class_text.empty())
        svg.attribute("class", props.class_text);
    if (props.style)
        svg.attribute("style", *props.style);
    std::string content;
    if (props.title) {
        content.append("<title>");
        // The content is set as inner markup, so the title text has to be escaped first.
        content.append(platform::base::text::escape_html(*props.title));
        content.append("</title>");
    }
    content.append(symbol_reference(shape));
    return svg.inner_html(std::move(content)).build();
}

std::string svg_icon_markup(ShapeData const& shape, SvgIconProps const& props)
{
    using platform::base::text::escape_html;
    // Without a height the icon is square.
    auto const height = props.height.value_or(props.width);
    std::string markup("<span class=\"");
    markup.append(escape_html(props.class_list.to_text())).append("\" style=\"");
    // The style attribute is written in any case and stays empty without an inline size.
    if (props.inline_size)
        markup.append(style_text(props.width, height));
    markup.append("\"><svg width=\"").append(std::to_string(props.width));
    markup.append("\" height=\"").append(std::to_string(height));
    markup.append("\" viewBox=\"").append(shape.view_box).append("\"");
    switch (shape.paint) {
    case Paint::Stroke:
        markup.append(R"( fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" )"
                      R"(stroke-linejoin="round")");
        break;
    case Paint::Fill:
        markup.append(R"( fill="currentColor")");
        break;
    }
    markup.append(">").append(symbol_reference(shape)).append("</svg></span>");
    return markup;
}

// The span carries the classes and the inline size; the shape function becomes a child component
// with its own props.
Node render_svg_icon(SvgIconProps const& props, Node (*shape)(platform::reactive::Scope&, ShapeProps const&))
{
    auto const height = props.height.value_or(props.width);
    std::string style;
    if (props.inline_size)
        style = style_text(props.width, height);
    // "currentColor" makes the shape take the text colour of the element around it.
    ShapeProps shape_props { "currentColor", std::string(), std::nullopt, std::nullopt, props.width, height };
    return Element("span")
        .attribute("class", props.class_list.to_text())
        .attribute("style", std::move(style))
        .child(platform::reactive::component(shape, std::move(shape_props)))
        .build();
}

} // namespace tarn_ui::icon
