/*
 * Shows how far an operation has come as a message box fixed at the top right of the page. A
 * render picks one of three boxes, pending, success or error, from the state of the resource in
 * the props, and gives an empty node while the box is hidden. Once there is an outcome, the render
 * also spawns a task that waits for the delay, hides the box and then calls the success or error
 * handler.
 */
#include "tarn_ui/feedback/result.hpp"

#include "platform/reactive/task.hpp"

#include <chrono>

namespace tarn_ui::feedback {

using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;
using platform::reactive::Scope;
using platform::reactive::Task;

namespace {

Node header_slot(OperationResultProps const& props)
{
    if (props.title.empty())
        return Node();
    auto close_listener = [visible = props.visible, on_close = props.on_close](Event&) {
        visible.set(false);
        if (on_close)
            (*on_close)(false);
    };
    return Element("div")
        .attribute("class", "message-header")
        .child(Element("span").child(Node::text(props.title)).build())
        .child(Element("button")
                   .attribute("type", "button")
                   .attribute("class", props.close_class.to_text())
                   .on(EventType::Click, std::move(close_listener))
                   .build())
        .build();
}

// The outcome class is appended without a separator, so callers pass it with a leading space:
// "message" and " is-danger" give "message is-danger".
Node box(OperationResultProps const& props, char const* outcome_class, std::int64_t z_index, Node body)
{
    auto class_text = props.class_list.to_text();
    class_text.append(outcome_class);
    return Element("div")
        .attribute("class", std::move(class_text))
        .style("position", "fixed")
        .style("top", "4rem")
        .style("right", "0.75rem")
        .style("z-index", z_index)
        .child(header_slot(props))
        .child(Element("div").attribute("class", "message-body").child(std::move(body)).build())
        .build();
}

Node in_span(std::string const& text)
{
    return Element("span").child(Node::text(text)).build();
}

} // namespace

Node OperationResult(Scope& scope, OperationResultProps const& props)
{
    if (!props.visible.read() || !props.resource)
        return Node();
    auto const& resource = *props.resource;
    // A run under way hides the value of the run before it.
    std::optional<tarn_core::Result<void>> outcome;
    if (!resource.pending())
        outcome = resource.read();

    if (!outcome) {
        // Runs on each render that finds no outcome, even when the pending message is empty and
        // nothing is shown.
        if (props.on_pending)
            (*props.on_pending)(std::monostate {});
        if (props.pending_message.empty())
            return Node();
        return box(props, " is-warning", 99, in_span(props.pending_message));
    }

    // Taken before the outcome is moved into the task, as the choice of box below still needs it.
    bool const succeeded = !outcome->is_error();
    // The task goes on after this call, so it holds copies of what it needs from the props instead
    // of the reference.
    scope.spawn([visible = props.visible, loop = &scope.loop(), delay = std::chrono::milliseconds(props.delay),
                    on_success = props.on_success, on_error = props.on_error,
                    outcome = std::move(*outcome)]() mutable -> Task<void> {
        co_await platform::reactive::sleep_for(*loop, delay);
        visible.set(false);
        if (!outcome.is_error()) {
            if (on_success)
                (*on_success)(std::monostate {});
        } else if (on_error) {
            (*on_error)(outcome.release_error());
        }
    });
    if (succeeded)
        return box(props, " is-success", 9999, Node::text(props.success_message));
    return box(props, " is-danger", 9999, in_span(props.error_message));
}

} // namespace tarn_ui::feedback
