#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/icon/shapes.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarn_ui::icon {

/// What an icon gives the drawing of its shape.
struct ShapeProps {
    std::string color;
    std::string class_text;
    std::optional<std::string> title;
    std::optional<std::string> style;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(ShapeProps const&) const = default;
};

/// The `svg` element of `shape` at the size, colour, class, style and title of `props`. It refers to the shape's
/// symbol in the page's icon sprite (`IconSprite`) rather than carrying the drawing, so an icon repeated a thousand
/// times in a page sends and holds its drawing once.
platform::reactive::Node draw_shape(ShapeData const& shape, ShapeProps const& props);

/// The id of `shape`'s `symbol` in the icon sprite: "icon-<family>-<name>".
std::string symbol_id(ShapeData const& shape);

/// What `draw_shape` puts inside the `svg` of `shape`: a `use` of its symbol.
std::string symbol_reference(ShapeData const& shape);

/// A hidden `svg` holding one `symbol` per shape of the table (its view box and drawing; the paint comes from the
/// icon that uses it). Every page that shows icons holds it once.
platform::reactive::Node IconSprite(platform::reactive::Scope&);

/// The drawing of one shape as a component of its own: it renders again only when its props change.
template<typename Shape> platform::reactive::Node ShapeIcon(platform::reactive::Scope&, ShapeProps const& props)
{
    return draw_shape(shape_table[Shape::index], props);
}

/// The props of `SvgIcon`, the same for every shape; a caller names the ones it sets (`SvgIconProps { .width = 16 }`)
/// and the others keep these defaults.
struct SvgIconProps {
    Class class_list = Class::from_text("icon");
    std::uint32_t width = 14;
    /// Absent: the width serves as the height.
    std::optional<std::uint32_t> height {};
    /// When set, the span carries an inline style that fixes its own width and height.
    bool inline_size = false;

    /// The defaults: class "icon", 14 pixels wide, no height, no inline size.
    static SvgIconProps build() { return {}; }

    /// Equal widths, inline sizes, classes and heights; an absent height never equals a present one.
    bool operator==(SvgIconProps const& other) const
    {
        return width == other.width && inline_size == other.inline_size && class_list.equals(other.class_list)
            && height == other.height;
    }
};

/// The span of an icon around the drawing `shape` (a `ShapeIcon` component node).
platform::reactive::Node render_svg_icon(
    SvgIconProps const& props, platform::reactive::Node (*shape)(platform::reactive::Scope&, ShapeProps const&));

/// The markup `SvgIcon` of `shape` renders, as a text to put inside an element: where the icon is all that element
/// holds, the page makes it from one operation instead of creating and inserting its span and drawing.
std::string svg_icon_markup(ShapeData const& shape, SvgIconProps const& props = SvgIconProps::build());

/// An icon of `Shape`: a span of its class holding the shape drawn at its size in the text colour.
template<typename Shape> platform::reactive::Node SvgIcon(platform::reactive::Scope&, SvgIconProps const& props)
{
    return render_svg_icon(props, &ShapeIcon<Shape>);
}

} // namespace tarn_ui::icon
