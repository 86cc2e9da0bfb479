/*
 * Renders a notification box fixed near the top right of the window, or an empty node while its
 * hidden signal is true. The signal starts from props.hidden, and a nonzero delay spawns a task
 * that sets it once the time has passed. The close button exists only if on_close is given, and a
 * click just calls that handler without touching the signal.
 */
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
        // The delay is in milliseconds, so 3000 hides the box after three seconds. Its value is
        // copied because the task can outlast the props reference.
        scope.spawn([hidden, loop = &scope.loop(), delay = std::chrono::milliseconds(props.delay)]() -> Task<void> {
            co_await platform::reactive::sleep_for(*loop, delay);
            hidden.set(true);
        });
    }
    if (hidden.read())
        return Node();

    // Stays an empty node without on_close, so the child list below needs no branch.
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
    // An empty modifier still leaves its blank: class "box" with color "danger" and no second
    // modifier gives "box is-danger ".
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

} // namespace tarn_ui::feedback
