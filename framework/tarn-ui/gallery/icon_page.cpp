/*
 * Renders one labelled cell for each shape type in icon::AllShapes. The type list is expanded at
 * compile time into one shape_cell instantiation per shape, since SvgIcon is a template over the
 * shape, and each cell takes its family and name from the shape table. icon_page puts the cells
 * into a CSS grid.
 */
#include "gallery.hpp"
#include "tarn_ui/icon/svg_icon.hpp"

#include <tarn_core/unreachable.hpp>

#include <string_view>
#include <vector>

namespace tarn_ui::gallery {

namespace {

    using platform::reactive::component;
    using platform::reactive::Element;
    using platform::reactive::Node;

    // There is no default case, so a compiler can warn when a new family lacks a name here.
    std::string_view family_name(icon::Family family)
    {
        switch (family) {
        case icon::Family::Lucide:
            return "lucide";
        case icon::Family::Bootstrap:
            return "bootstrap";
        case icon::Family::FontAwesomeSolid:
            return "font-awesome-solid";
        case icon::Family::FontAwesomeBrands:
            return "font-awesome-brands";
        }
        tarn_core::unreachable();
    }

    template<typename Shape> Node shape_cell()
    {
        // Shape::index must be the row of this same shape, or the label would name another icon.
        auto const& shape = icon::shape_table[Shape::index];
        std::string label(family_name(shape.family));
        label.append("/");
        label.append(shape.name);
        return Element("div")
            .attribute("class", "box has-text-centered p-2 m-0 shape")
            .attribute("data-shape", label)
            .child(component(icon::SvgIcon<Shape>,
                icon::SvgIconProps { .class_list = tarn_ui::Class::from_text("icon is-medium"), .width = 24 }))
            .child(Element("p").attribute("class", "is-size-7").child(Node::text(label)).build())
            .build();
    }

    template<typename... Shapes> std::vector<Node> shape_cells(icon::ShapeList<Shapes...>)
    {
        // Braced initialisation evaluates the expansion from left to right, so the cells keep the
        // order of the type list.
        return { shape_cell<Shapes>()... };
    }

} // namespace

Node icon_page()
{
    return Element("section")
        .attribute("class", "section")
        .child(Element("h1").attribute("class", "title").child(Node::text("Icon shapes")).build())
        .child(Element("div")
                   .attribute("class", "shape-grid")
                   .style("display", "grid")
                   .style("grid-template-columns", "repeat(auto-fill, minmax(11rem, 1fr))")
                   .style("gap", "0.5rem")
                   .children(shape_cells(icon::AllShapes {}))
                   .build())
        .build();
}

} // namespace tarn_ui::gallery
