/*
 * Renders a push button from its props. The class text starts from the given class list and gains
 * the selected part, four modifiers and five flags in a fixed order; the title, the click listener
 * and the caller's own attributes are then put on the element. The type is set to "button" because
 * a button inside a form submits it by default.
 */
#include "tarn_ui/form/button.hpp"

#include "class_list/class_text.hpp"

namespace tarn_ui::form {

using class_list::ClassText;
using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;

Node Button(platform::reactive::Scope&, ButtonProps const& props)
{
    auto class_text = ClassText(props.class_list)
                          .part(props.selected, props.selected_class)
                          .modifier(props.color)
                          .modifier(props.second_modifier)
                          .modifier(props.size)
                          .modifier(props.state)
                          .flag(props.responsive, "is-responsive")
                          .flag(props.fullwidth, "is-fullwidth")
                          .flag(props.outlined, "is-outlined")
                          .flag(props.inverted, "is-inverted")
                          .flag(props.rounded, "is-rounded")
                          .release();
    // Stays unset for an empty title, so no empty text is handed to the attribute.
    platform::reactive::AttributeValue title;
    if (!props.title.empty())
        title = props.title;
    // Without a handler the click goes on to the ancestors; with one it stops here.
    auto click_listener = [on_click = props.on_click](Event& event) {
        if (!on_click)
            return;
        event.stop_propagation();
        (*on_click)(event);
    };
    return Element("button")
        .attribute("class", std::move(class_text))
        .attribute("title", std::move(title))
        .attribute("disabled", props.disabled)
        .attribute("type", "button")
        .on(EventType::Click, std::move(click_listener))
        .attributes(props.attributes)
        .child(props.children)
        .build();
}

} // namespace tarn_ui::form
