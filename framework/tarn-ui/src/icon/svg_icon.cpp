#include "tarn_ui/icon/svg_icon.hpp"

#include <platform/base/text/html_escape.hpp>

namespace tarn_ui::icon {

using platform::reactive::Element;
using platform::reactive::Node;

namespace {

    constexpr char const* svg_namespace = "http://www.w3.org/2000/svg";

    std::string style_text(std::uint32_t width, std::uint32_t height)
    {
        std::string text = "width:";
        text.append(std::to_string(width));
        text.append("px;height:");
        text.append(std::to_string(height));
        text.append("px");
        return text;
    }

} // namespace

Node draw_shape(ShapeData const& shape, ShapeProps const& props)
{
    Element svg("svg");
    svg.element_namespace(svg_namespace)
        .attribute("width", static_cast<std::int64_t>(props.width))
        .attribute("height", static_cast<std::int64_t>(props.height))
        .attribute("viewBox", std::string(shape.view_box));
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
        content.append(platform::base::text::escape_html(*props.title));
        content.append("</title>");
    }
    content.append(shape.body);
    return svg.inner_html(std::move(content)).build();
}

Node render_svg_icon(SvgIconProps const& props, Node (*shape)(platform::reactive::Scope&, ShapeProps const&))
{
    auto const height = props.height.value_or(props.width);
    std::string style;
    if (props.inline_size)
        style = style_text(props.width, height);
    ShapeProps shape_props { "currentColor", std::string(), std::nullopt, std::nullopt, props.width, height };
    return Element("span")
        .attribute("class", props.class_list.to_text())
        .attribute("style", std::move(style))
        .child(platform::reactive::component(shape, std::move(shape_props)))
        .build();
}

} // namespace tarn_ui::icon
