/*
 * Builds a page that puts the kit's components next to the state they change. Handlers write
 * signals, and the render reads them back into text such as "clicks: 3", so the effect of a
 * callback can be seen in the markup. Submitting the form stores its JSON, raises a counter and
 * makes the result component visible; the resource reads that counter and waits 300 ms before it
 * reports success. The form, the resource and the result component are linked only through these
 * signals, which KitPage creates and passes on.
 */
#include "gallery.hpp"
#include "platform/reactive/task.hpp"
#include "tarn_ui/feedback/modal.hpp"
#include "tarn_ui/feedback/notification.hpp"
#include "tarn_ui/feedback/result.hpp"
#include "tarn_ui/form/button.hpp"
#include "tarn_ui/form/checkbox.hpp"
#include "tarn_ui/form/field.hpp"
#include "tarn_ui/form/form_values_map.hpp"
#include "tarn_ui/form/input.hpp"
#include "tarn_ui/form/select.hpp"
#include "tarn_ui/icon/icon_text.hpp"
#include "tarn_ui/icon/svg_icon.hpp"
#include "tarn_ui/navigation/dropdown.hpp"
#include "tarn_ui/typography/tag.hpp"

#include <tarn_core/json/write.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace tarn_ui::gallery {

namespace {

    using namespace std::chrono_literals;
    using namespace tarn_ui::form;
    using platform::reactive::component;
    using platform::reactive::Element;
    using platform::reactive::Event;
    using platform::reactive::EventType;
    using platform::reactive::Node;
    using platform::reactive::PreventDefault;
    using platform::reactive::Scope;
    using platform::reactive::Signal;
    using platform::reactive::Task;
    using platform::reactive::Volatile;

    // Takes the string by value and moves it on, so text composed in the call, such as a counter
    // line, is not copied here.
    Node text(std::string value)
    {
        return Node::text(std::move(value));
    }

    // The class name tells the state paragraphs apart, as in "clicks" or "hovers". It may be
    // empty, as for the modal's body, and the attribute is then still set.
    Node paragraph(char const* class_name, std::string value)
    {
        return Element("p").attribute("class", class_name).child(text(std::move(value))).build();
    }

    Node heading(char const* title)
    {
        return Element("h2").attribute("class", "subtitle mt-5 mb-2").child(text(title)).build();
    }

    // IconText is given a single children node, so the icon and its label are joined in a
    // fragment, with the icon first.
    Node icon_with(Node icon, char const* label)
    {
        return component(icon::IconText,
            icon::IconTextProps::build(
                Node::fragment({ std::move(icon), Element("span").child(text(label)).build() })));
    }

    // The form: every form control of the kit, submitted as a JSON map of its values.
    Node form_section(Scope& scope, Signal<std::string> submitted, Signal<int> submissions, Signal<bool> result_visible)
    {
        // form_section is a plain function that KitPage calls while it builds its tree, not a
        // component of its own. This signal therefore belongs to the page's scope and is requested
        // after all those at the top of KitPage.
        auto model = scope.use_signal(std::string("small"));
        // The signal above starts as "small", which must equal the value of one of these options
        // for the select to begin with a valid choice.
        std::vector<SelectOption> const models { { "small", "Small model" }, { "large", "Large model" } };
        // The signals are captured by value because the handler runs after form_section has
        // returned, when references to its parameters would dangle. The copies still reach the
        // same state as the signals that KitPage reads.
        auto on_submit = [submitted, submissions, result_visible](Event& event) {
            submitted.set(tarn_core::json::write(tarn_core::json::Value(form_values_map(event.form_values()))));
            // Two submissions with equal values store the same JSON, but the count still moves
            // from 1 to 2. That makes it the signal by which the resource can tell a new
            // submission from the last one.
            submissions.update([](int& count) { ++count; });
            // Set on every submission, not just the first, so the result is shown again if it has
            // been hidden in between.
            result_visible.set(true);
        };
        // Generic over the props type, so checkboxes and radio buttons share it. The props come in
        // by value: a caller can pass defaults or its own label class, but any children it sets
        // are replaced by the label. The labels begin with a space to keep them off the box.
        auto choice = [](auto props, char const* name, char const* value, char const* label) {
            props.children = text(label);
            // Choices of one group share a name. For radio buttons that makes them exclusive, so
            // "level" submits easy or hard, while both "scenarios" checkboxes can be ticked
            // together.
            return props.push_attribute("name", std::nullopt, name)
                .push_attribute("value", std::nullopt, value, Volatile::Yes);
        };
        auto key_icon = component(icon::SvgIcon<icon::lucide::KeyRound>, icon::SvgIconProps::build());
        // Without PreventDefault::Yes the browser would also submit the form itself and load a new
        // page, losing every signal. The required title holds back the submit event while it is
        // empty, so the count stays as it is. The reset button restores the controls natively and
        // does not run the submit handler, so the JSON and the count shown on the page remain.
        return Element("form")
            .attribute("class", "box")
            .on(EventType::Submit, std::move(on_submit), PreventDefault::Yes)
            .child(component(FieldContainer,
                FieldContainerProps { .label = "Title",
                    .mark = "*",
                    .children = component(Input,
                        InputProps::build()
                            .push_attribute("name", std::nullopt, "title")
                            .push_flag("required", true)) }))
            .child(component(FieldContainer,
                FieldContainerProps { .label = "Notes",
                    .help = text("Optional."),
                    .children = component(
                        Textarea, TextareaProps::build().push_attribute("name", std::nullopt, "notes").rows(2)) }))
            .child(component(FieldContainer,
                FieldContainerProps::build("Model",
                    component(DataSelect,
                        DataSelectProps { .fullwidth = true,
                            .required = true,
                            .options = models,
                            .value = model.read(),
                            .name = "model",
                            .on_select = tarn_ui::form::SelectHandler(
                                [model](SelectOption option) { model.set(option.value); }) }))))
            .child(component(FieldContainer,
                FieldContainerProps::build("Scenarios",
                    Node::fragment(
                        { component(Checkbox,
                              choice(CheckboxProps { .label_class = tarn_ui::Class::from_text("checkbox mr-3") },
                                  "scenarios", "writing", " Writing")),
                            component(Checkbox, choice(CheckboxProps::build(), "scenarios", "coding", " Coding")) }))))
            .child(component(FieldContainer,
                FieldContainerProps::build("Level",
                    Node::fragment({ component(Radio,
                                         choice(RadioProps { .label_class = tarn_ui::Class::from_text("radio mr-3") },
                                             "level", "easy", " Easy")),
                        component(Radio, choice(RadioProps::build(), "level", "hard", " Hard")) }))))
            .child(component(FormAddons,
                FormAddonsProps::build(2,
                    { component(Button, ButtonProps { .state = "static", .children = key_icon }),
                        component(Input, InputProps::build().push_attribute("name", std::nullopt, "key")) })))
            .child(component(FormGroup,
                FormGroupProps::build("field is-grouped mt-5", "center",
                    { component(Button,
                          ButtonProps { .color = "link", .children = text("Submit") }.push_attribute(
                              "type", std::nullopt, "submit")),
                        component(Button,
                            ButtonProps { .color = "light", .children = text("Reset") }.push_attribute(
                                "type", std::nullopt, "reset")) })))
            .build();
    }

    // Everything that must survive a new render is kept in signals on the scope; the nodes and
    // strings below are built afresh each time from their current values.
    Node KitPage(Scope& scope)
    {
        auto clicks = scope.use_signal(0);
        auto typed = scope.use_signal(std::string());
        // Counts handler calls apart from the text, because the text alone cannot show them: after
        // typing "ab" the paragraph reads "ab" whether the handler ran once or twice.
        auto input_calls = scope.use_signal(0);
        // Starts with a word of its own, so the page shows whether the change handler has run at
        // all, even if it delivers an empty text.
        auto fullscreen = scope.use_signal(std::string("unset"));
        auto submitted = scope.use_signal(std::string("nothing yet"));
        auto submissions = scope.use_signal(0);
        // Must start as false: the resource already finishes with success before any submission,
        // and a visible result would then claim that something was saved.
        auto result_visible = scope.use_signal(false);
        // The modal card receives this signal itself rather than its value. The button on this
        // page only sets it to true, and no handler here sets it back to false.
        auto modal_open = scope.use_signal(false);
        // Unlike the modal, the dropdown receives only the current value, so the page does the
        // toggling in the trigger's click handler.
        auto menu_active = scope.use_signal(false);
        auto tag_clicks = scope.use_signal(0);
        auto hovers = scope.use_signal(0);
        // The submit handler never starts this operation directly; reading the count inside the
        // task is what ties the two together. The loop is captured as a pointer because the sleep
        // needs it. Captures live in the closure and not in the coroutine frame, so code added
        // after the wait may use them only if the closure is still alive then; at present nothing
        // there does.
        auto operation = scope.use_resource([submissions, loop = &scope.loop()]() -> Task<tarn_core::Result<void>> {
            // With a count of 0 nothing has been submitted yet, so the task ends at once instead
            // of passing through the wait.
            if (submissions.read() == 0)
                co_return tarn_core::Result<void>();
            // No work is done here. The wait keeps the resource pending for 300 ms, long enough
            // for "Saving..." to appear before "Saved.".
            co_await platform::reactive::sleep_for(*loop, 300ms);
            // Both returns give success, so no path through this task leads to the "Not saved."
            // message.
            co_return tarn_core::Result<void>();
        });

        // Both dropdowns below take this list, so it is passed without a move; moving it into the
        // first would leave the second without its entries. The entries have no click handlers and
        // change no signal.
        auto menu_items = std::vector<Node> {
            Element("a").attribute("class", "dropdown-item").child(text("Open")).build(),
            Element("hr").attribute("class", "dropdown-divider").build(),
            Element("a").attribute("class", "dropdown-item").child(text("Delete")).build(),
        };
        // The icon carries no text, so the dropdown that uses it as its trigger also sets the
        // title "Actions".
        auto three_dots = component(icon::SvgIcon<icon::bootstrap::ThreeDots>, icon::SvgIconProps { .width = 16 });

        // The form and the JSON it submitted fill the left column, and the single components fill
        // the right one. The modal card and the operation result come after the columns as direct
        // children of the section, so neither takes up room in a column.
        return Element("section")
            .attribute("class", "section")
            .child(Element("h1").attribute("class", "title").child(text("UI kit")).build())
            .child(component(feedback::Notification,
                feedback::NotificationProps { .delay = 0,
                    .color = "info",
                    .second_modifier = "light",
                    .children = text("A notification that stays (delay 0).") }))
            .child(
                Element("div")
                    .attribute("class", "columns")
                    .child(Element("div")
                               .attribute("class", "column is-three-fifths")
                               .child(heading("Form"))
                               .child(form_section(scope, submitted, submissions, result_visible))
                               .child(Element("pre")
                                          .attribute("class", "submitted")
                                          .style("white-space", "pre-wrap")
                                          .child(text(submitted.read()))
                                          .build())
                               .build())
                    .child(
                        Element("div")
                            .attribute("class", "column")
                            .child(heading("Buttons"))
                            .child(component(FormGroup,
                                FormGroupProps::build("buttons", "",
                                    { component(Button,
                                          ButtonProps { .class_list = tarn_ui::Class::from_text("button counter"),
                                              .color = "primary",
                                              .on_click = tarn_ui::EventHandler(
                                                  [clicks](Event&) { clicks.update([](int& count) { ++count; }); }),
                                              .children = text("Count") }),
                                        component(Button,
                                            ButtonProps {
                                                .color = "link", .selected = true, .children = text("Selected") }),
                                        component(Button,
                                            ButtonProps { .color = "danger",
                                                .outlined = true,
                                                .rounded = true,
                                                .children = text("Outlined") }),
                                        component(Button,
                                            ButtonProps { .title = "Not now",
                                                .disabled = true,
                                                .children = text("Disabled") }) })))
                            .child(paragraph("clicks", "clicks: " + std::to_string(clicks.read())))
                            .child(heading("Typing"))
                            .child(component(FormField,
                                FormFieldProps::build(component(Input,
                                    InputProps { .class_list = tarn_ui::Class::from_text("input typing"),
                                        .on_input = tarn_ui::TextHandler([typed, input_calls](std::string value) {
                                            // Replaces the stored text instead of appending to it,
                                            // so the value is taken as the whole content of the
                                            // input. It is moved, so nothing after this line may
                                            // use it.
                                            typed.set(std::move(value));
                                            input_calls.update([](int& count) { ++count; });
                                        }) }))))
                            .child(paragraph("typed", typed.read()))
                            .child(paragraph("input-count", "inputs: " + std::to_string(input_calls.read())))
                            .child(component(Checkbox,
                                CheckboxProps { .on_change = tarn_ui::TextHandler([fullscreen](std::string value) {
                                                   // The text is stored as the checkbox reports it, so
                                                   // the paragraph shows the exact value for each
                                                   // state. This checkbox stands outside the form
                                                   // element, so its name does not appear in the
                                                   // submitted JSON.
                                                   fullscreen.set(std::move(value));
                                               }),
                                    .children = text(" Fullscreen") }
                                    .push_attribute("name", std::nullopt, "fullscreen")))
                            .child(paragraph("fullscreen", "fullscreen: " + fullscreen.read()))
                            .child(heading("Tags and icons"))
                            .child(Element("div")
                                       .attribute("class", "tags")
                                       .child(component(typography::Tag,
                                           typography::TagProps { .color = "primary", .children = text("primary") }))
                                       .child(component(typography::Tag,
                                           typography::TagProps { .color = "link",
                                               .second_modifier = "light",
                                               .children = text("link light") }))
                                       .child(component(typography::Tag,
                                           typography::TagProps { .color = "warning",
                                               .title = "Click me",
                                               .on_click = tarn_ui::EventHandler([tag_clicks](Event&) {
                                                   // The tag displays its own count, so a click changes
                                                   // its label from "clicked 0" to "clicked 1".
                                                   tag_clicks.update([](int& count) { ++count; });
                                               }),
                                               .children = text("clicked " + std::to_string(tag_clicks.read())) }))
                                       .build())
                            .child(icon_with(component(icon::SvgIcon<icon::font_awesome_solid::Gear>,
                                                 icon::SvgIconProps { .width = 16 }),
                                "Settings"))
                            .child(heading("Dropdowns"))
                            .child(
                                Element("div")
                                    .attribute("class", "is-flex")
                                    .child(component(navigation::Dropdown,
                                        navigation::DropdownProps { .hoverable = true,
                                            .class_list = tarn_ui::Class::from_text("dropdown hover-menu mr-5"),
                                            .trigger = component(Button, ButtonProps { .children = text("Hover me") }),
                                            .items = menu_items,
                                            .on_mouse_enter = tarn_ui::EventHandler(
                                                [hovers](Event&) { hovers.update([](int& count) { ++count; }); }) }))
                                    .child(component(navigation::Dropdown,
                                        navigation::DropdownProps { .active = menu_active.read(),
                                            .class_list = tarn_ui::Class::from_text("dropdown click-menu"),
                                            .title = "Actions",
                                            .trigger = component(Button, ButtonProps { .children = three_dots }),
                                            .items = menu_items,
                                            .on_trigger_click = tarn_ui::EventHandler(
                                                [menu_active](Event&) { menu_active.set(!menu_active.peek()); }) }))
                                    .build())
                            .child(paragraph("hovers", "hovers: " + std::to_string(hovers.read())))
                            .child(heading("Modal card"))
                            .child(component(Button,
                                ButtonProps { .class_list = tarn_ui::Class::from_text("button open-modal"),
                                    .on_click = tarn_ui::EventHandler([modal_open](Event&) { modal_open.set(true); }),
                                    .children = text("Open the dialog") }))
                            .build())
                    .build())
            .child(component(feedback::ModalCard,
                feedback::ModalCardProps { .visible = modal_open,
                    .size = "small",
                    .title = "A modal card",
                    .children = paragraph("", "Its body.") }))
            .child(component(feedback::OperationResult,
                feedback::OperationResultProps { .visible = result_visible,
                    .resource = operation,
                    .pending_message = "Saving...",
                    .success_message = "Saved.",
                    .error_message = "Not saved." }))
            .build();
    }

} // namespace

// KitPage is local to this source and needs a Scope, which callers do not have. Wrapping it with
// component() leaves it to the framework to supply one when the page is rendered.
Node kit_page()
{
    return component(KitPage);
}

} // namespace tarn_ui::gallery
