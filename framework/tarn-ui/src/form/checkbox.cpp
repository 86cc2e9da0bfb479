/*
 * Builds check boxes and radio buttons as a label that wraps the input and its children, so a
 * click on the children also reaches the input. Both components go through one template and differ
 * in the props type and the type text they pass.
 */
#include "tarn_ui/form/checkbox.hpp"

namespace tarn_ui::form {

using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;

namespace {

    template<ChoiceKind Kind> Node choice(ChoiceProps<Kind> const& props, char const* type)
    {
        // Holds its own copy of the handler and hands it the event's value.
        auto change_listener = [on_change = props.on_change](Event& event) {
            if (on_change)
                (*on_change)(event.value());
        };
        return Element("label")
            .attribute("class", props.label_class.to_text())
            .child(Element("input")
                       .attribute("class", props.class_list.to_text())
                       .attribute("type", type)
                       .on(EventType::Change, std::move(change_listener))
                       .attributes(props.attributes)
                       .build())
            .child(props.children)
            .build();
    }

} // namespace

Node Checkbox(platform::reactive::Scope&, CheckboxProps const& props)
{
    return choice(props, "checkbox");
}

Node Radio(platform::reactive::Scope&, RadioProps const& props)
{
    return choice(props, "radio");
}

} // namespace tarn_ui::form
