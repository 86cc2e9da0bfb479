/*
 * Renders a menu that opens by click or hover, with an optional trigger. It holds no open state of
 * its own: the active flag comes in with the props, and the listeners pass clicks, the pointer
 * entering or leaving, and Escape on to the caller's handlers, where any change of state is made.
 * The helper functions build these listeners, which hold their handlers by value so that they
 * don't depend on the props after the render.
 */
#include "tarn_ui/navigation/dropdown.hpp"

#include "class_list/class_text.hpp"

namespace tarn_ui::navigation {

using class_list::ClassText;
using platform::reactive::AttributeValue;
using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;

namespace {

    auto pass_to(std::optional<EventHandler> handler)
    {
        return [handler = std::move(handler)](Event& event) {
            if (handler)
                (*handler)(event);
        };
    }

    // A click listener of the trigger or the content: under hover the click stops here, so that no enclosing element
    // acts on a click in the open menu.
    auto click_listener(std::optional<EventHandler> handler, bool hoverable)
    {
        // Stopping comes before the handler check, so a hover menu holds back clicks even without
        // a handler.
        return [handler = std::move(handler), hoverable](Event& event) {
            if (hoverable)
                event.stop_propagation();
            if (handler)
                (*handler)(event);
        };
    }

    // Takes a plain handler, not an optional one, because Dropdown attaches this listener only
    // when there is a handler.
    auto escape_listener(EventHandler handler)
    {
        return [handler = std::move(handler)](Event& event) {
            if (event.keyboard().key == "Escape")
                handler(event);
        };
    }

} // namespace

Node Dropdown(platform::reactive::Scope&, DropdownProps const& props)
{
    Node trigger;
    if (props.trigger) {
        AttributeValue title;
        if (!props.title.empty())
            title = props.title;
        // The tab index makes the plain div focusable, so key events such as Escape can start
        // there and bubble to the root.
        trigger = Element("div")
                      .attribute("class", props.trigger_class.to_text())
                      .attribute("title", std::move(title))
                      .attribute("tabindex", "0")
                      .attribute("aria-haspopup", "menu")
                      .attribute("aria-expanded", props.active ? "true" : "false")
                      .on(EventType::Click, click_listener(props.on_trigger_click, props.hoverable))
                      .child(*props.trigger)
                      .build();
    }
    auto class_text = ClassText(props.class_list)
                          .flag(props.active, "is-active")
                          .flag(props.hoverable, "is-hoverable")
                          .flag(props.up, "is-up")
                          .flag(props.align == "right", "is-right")
                          .release();
    // Built in steps because the key listener is attached only if the caller gave a close handler.
    Element root("div");
    root.attribute("class", std::move(class_text))
        .on(EventType::MouseEnter, pass_to(props.on_mouse_enter))
        .on(EventType::MouseLeave, pass_to(props.on_mouse_leave));
    if (props.on_close)
        root.on(EventType::KeyDown, escape_listener(*props.on_close));
    return root.child(std::move(trigger))
        .child(Element("div")
                   .attribute("class", props.menu_class.to_text())
                   .child(Element("div")
                              .attribute("class", props.content_class.to_text())
                              .on(EventType::Click, click_listener(props.on_content_click, props.hoverable))
                              .child(Node::fragment(props.items))
                              .build())
                   .build())
        .build();
}

} // namespace tarn_ui::navigation
