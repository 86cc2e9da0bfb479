#include "tarn_ui/form/input.hpp"

#include "class_list/class_text.hpp"
#include "platform/reactive/task.hpp"

#include <tarn_core/trace/tracing.hpp>

namespace tarn_ui::form {

using class_list::ClassText;
using platform::reactive::AttributeValue;
using platform::reactive::Element;
using platform::reactive::Event;
using platform::reactive::EventType;
using platform::reactive::Node;
using platform::reactive::Scope;
using platform::reactive::Signal;
using platform::reactive::Task;
using platform::reactive::Volatile;

namespace {

    // Hands the held text to `on_input`, moving it out of the cell, which is left empty.
    void deliver_pending(Signal<std::string> const& pending_text, TextHandler const& on_input)
    {
        std::string text;
        pending_text.update_silently([&](std::string& pending) {
            text = std::move(pending);
            pending.clear();
        });
        on_input(std::move(text));
    }

    // The render of both text entries, which differ in their element, the text area's `id`, the input's static `type`
    // and the wording of a focus failure.
    template<TextEntryKind Kind> Node text_entry(Scope& scope, TextEntryProps<Kind> const& props)
    {
        constexpr bool is_input = Kind == TextEntryKind::Input;
        // The state cells: the render never reads them, so a composition under way never renders the component.
        auto composing = scope.use_signal(false);
        auto pending_text = scope.use_signal(std::string());

        auto class_text = ClassText(props.class_list)
                              .modifier(props.first_modifier)
                              .modifier(props.size)
                              .modifier(props.third_modifier)
                              .release();
        AttributeValue value;
        if (props.value)
            value = *props.value;

        auto mounted_listener = [scope = &scope, auto_focus = props.auto_focus](Event& event) {
            if (!auto_focus)
                return;
            scope->spawn([element = event.mounted()]() -> Task<void> {
                auto answer = co_await element.focus();
                if (answer.ok)
                    co_return;
                std::string message
                    = Kind == TextEntryKind::Input ? "fail to focus on the input: " : "fail to focus on the textarea: ";
                message.append(answer.error);
                TARN_ERROR(input_target, { "message", message });
            });
        };
        auto change_listener = [on_change = props.on_change](Event& event) {
            if (on_change)
                (*on_change)(event.value());
        };
        // Once typed text is handed on, the entry renders again: the page holds text this render has not seen, and
        // a text emptied before it was ever rendered (typed, then run at once) leaves props equal to the last ones.
        auto input_listener = [scope = &scope, composing, pending_text, on_input = props.on_input](Event& event) {
            pending_text.update_silently([&](std::string& text) { text = event.value(); });
            if (composing.peek() || !on_input)
                return;
            deliver_pending(pending_text, *on_input);
            scope->mark_dirty();
        };
        auto keydown_listener = [composing, on_keydown = props.on_keydown](Event& event) {
            if (!on_keydown)
                return;
            event.stop_propagation();
            if (!composing.peek())
                (*on_keydown)(event);
        };
        auto composition_start_listener
            = [composing](Event&) { composing.update_silently([](bool& value) { value = true; }); };
        auto composition_end_listener = [scope = &scope, composing, pending_text, on_input = props.on_input](Event&) {
            composing.update_silently([](bool& value) { value = false; });
            if (!on_input)
                return;
            deliver_pending(pending_text, *on_input);
            scope->mark_dirty();
        };

        Element element(is_input ? "input" : "textarea");
        if constexpr (!is_input) {
            AttributeValue id;
            if (props.id)
                id = *props.id;
            element.attribute("id", std::move(id));
        }
        element.attribute("class", std::move(class_text)).attribute("value", std::move(value), Volatile::Yes);
        if constexpr (is_input)
            element.attribute("type", "text");
        return element.on(EventType::Mounted, std::move(mounted_listener))
            .on(EventType::Change, std::move(change_listener))
            .on(EventType::Input, std::move(input_listener))
            .on_key_down(std::move(keydown_listener), props.prevented_keys)
            .on(EventType::CompositionStart, std::move(composition_start_listener))
            .on(EventType::CompositionEnd, std::move(composition_end_listener))
            .attributes(props.attributes)
            .build();
    }

} // namespace

Node Input(Scope& scope, InputProps const& props)
{
    return text_entry(scope, props);
}

Node Textarea(Scope& scope, TextareaProps const& props)
{
    return text_entry(scope, props);
}

} // namespace tarn_ui::form
