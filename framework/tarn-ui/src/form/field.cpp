/*
 * Lays out form controls, with a label or a help text where the component has one. Two of the
 * components put their children into a single control element; the other two give each child a
 * control element of its own, so that children can be grouped or joined. The first two share the
 * help slot, which stays an empty node without help.
 */
#include "tarn_ui/form/field.hpp"

#include "class_list/class_text.hpp"

namespace tarn_ui::form {

using class_list::ClassText;
using platform::reactive::Element;
using platform::reactive::Node;
using platform::reactive::Scope;

namespace {

Node help_slot(Class const& help_class, std::optional<Node> const& help)
{
    if (!help)
        return Node();
    return Element("p").attribute("class", help_class.to_text()).child(*help).build();
}

} // namespace

Node FieldContainer(Scope&, FieldContainerProps const& props)
{
    // Stays an empty node when there is no mark, so the label then holds its text alone.
    Node mark;
    if (!props.mark.empty())
        mark = Element("span").attribute("class", props.mark_class.to_text()).child(Node::text(props.mark)).build();
    return Element("div")
        .attribute("class", props.class_list.to_text())
        .child(Element("label")
                   .attribute("class", props.label_class.to_text())
                   .child(Node::text(props.label))
                   .child(std::move(mark))
                   .build())
        .child(Element("div").attribute("class", props.control_class.to_text()).child(props.children).build())
        .child(help_slot(props.help_class, props.help))
        .build();
}

Node FormField(Scope&, FormFieldProps const& props)
{
    return Element("div")
        .attribute("class", props.class_list.to_text())
        .child(Element("div")
                   .attribute("class", ClassText(props.control_class).flag(props.expanded, "is-expanded").release())
                   .child(props.children)
                   .build())
        .child(help_slot(props.help_class, props.help))
        .build();
}

Node FormGroup(Scope&, FormGroupProps const& props)
{
    // Converted once, as every child gets the same class text.
    auto const control_text = props.control_class.to_text();
    std::vector<Node> wrapped;
    wrapped.reserve(props.children.size());
    for (auto const& child : props.children)
        wrapped.push_back(Element("div").attribute("class", control_text).child(child).build());
    // "center" and "right" are the values that add a class; any other alignment leaves the class
    // list as it is.
    return Element("div")
        .attribute("class",
            ClassText(props.class_list)
                .flag(props.align == "center", "is-grouped-centered")
                .flag(props.align == "right", "is-grouped-right")
                .release())
        .child(Node::fragment(std::move(wrapped)))
        .build();
}

Node FormAddons(Scope&, FormAddonsProps const& props)
{
    std::vector<Node> wrapped;
    wrapped.reserve(props.children.size());
    // Counts from 1: with three children and an expanded item of 2 the second one gets
    // "is-expanded", and 0 matches none.
    std::uint64_t position = 0;
    for (auto const& child : props.children) {
        ++position;
        auto class_text = ClassText(props.control_class).flag(position == props.expanded_item, "is-expanded").release();
        wrapped.push_back(Element("div").attribute("class", std::move(class_text)).child(child).build());
    }
    return Element("div")
        .attribute("class", props.class_list.to_text())
        .child(Node::fragment(std::move(wrapped)))
        .build();
}

} // namespace tarn_ui::form
