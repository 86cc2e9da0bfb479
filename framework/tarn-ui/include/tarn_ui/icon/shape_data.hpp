#pragma once

#include <string_view>

namespace tarn_ui::icon {

/// The icon sets whose shapes the kit draws.
enum class Family {
    Lucide,
    Bootstrap,
    FontAwesomeSolid,
    FontAwesomeBrands,
};

/// How a family paints its shapes in the icon's colour: outlines drawn with a stroke, or filled areas.
enum class Paint {
    Stroke,
    Fill,
};

/// One shape as its icon set publishes it: the view box and the markup inside the `svg` element.
struct ShapeData {
    Family family;
    std::string_view name;
    std::string_view view_box;
    Paint paint;
    std::string_view body;
};

/// A list of shape types, for code that walks every shape.
template<typename... Shapes> struct ShapeList {
};

} // namespace tarn_ui::icon
