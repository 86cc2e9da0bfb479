#include "tarn_ui/feedback/notification.hpp"

#include "class_list/class_text.hpp"

#include "platform/reactive/task.hpp"

#include <chrono>

namespace tarn_ui::feedback {

using class_list::ClassText;
using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;
using platform::reactive::Scope;
using platform::reactive::Signal;
using platform::reactive::Task;

Node Notification(Scope& scope, NotificationProps const& props)
{
    auto hidden = scope.use_signal(props.hidden);
    // A timer at every render, shown or hidden: the first to expire hides the notification.
    if (props.delay != 0) {
        scope.spawn([hidden, loop = &scope.loop(), delay = std::chrono::milliseconds(props.delay)]() -> Task<void> {
            co_await platform::reactive::sleep_for(*loop, delay);
            hidden.set(true);
        });
    }
    if (hidden.read())
        return Node();

    Node close_button;
    if (props.on_close) {
        close_button = Element("button")
                           .attribute("type", "button")
                           .attribute("class", props.close_class.to_text())
                           .on(EventType::Click,
                               [on_close = props.on_close](Event& event) {
                                   if (on_close)
                                       (*on_close)(event);
                               })
                           .build();
    }
    return Element("div")
        .attribute("class", ClassText(props.class_list).modifier(props.color).modifier(props.second_modifier).release())
        .style("position", "fixed")
        .style("top", "4rem")
        .style("right", "0.75rem")
        .style("z-index", std::int64_t { 99 })
        .child(std::move(close_button))
        .child(props.children)
        .build();
}

std::string modal_width(std::string const& size)
{
    if (size == "small")
        return "25rem";
    if (size == "medium")
        return "50rem";
    if (size == "large")
        return "75rem";
    if (size.empty() || size == "default")
        return "40rem";
    return size;
}

Node ModalCard(Scope&, ModalCardProps const& props)
{
    auto const open = props.visible.read();
    std::string title_class = "modal-card-title ";
    props.title_class.append_to(title_class);
    auto close_listener = [visible = props.visible, on_close = props.on_close](Event& event) {
        visible.set(false);
        if (on_close)
            (*on_close)(event);
    };
    return Element("div")
        .attribute("class", ClassText(props.class_list).part(open, props.active_class).release())
        .attribute("style", "--bulma-modal-content-width:" + modal_width(props.size))
        .child(Element("div").attribute("class", "modal-background").build())
        .child(Element("div")
                .attribute("class", "modal-card")
                .child(Element("header")
                        .attribute("class", "modal-card-head")
                        .child(Element("div")
                                .attribute("class", std::move(title_class))
                                .child(Node::text(props.title))
                                .build())
                        .child(Element("button")
                                .attribute("type", "button")
                                .attribute("class", props.close_class.to_text())
                                .on(EventType::Click, std::move(close_listener))
                                .build())
                        .build())
                .child(Element("section").attribute("class", "modal-card-body").child(props.children).build())
                .build())
        .build();
}

} // namespace tarn_ui::feedback
