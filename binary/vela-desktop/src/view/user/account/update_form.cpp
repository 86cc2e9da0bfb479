/*
 * Draws the form that edits the current user's name, signature and scenarios, filled in with the
 * present values. The submit handler copies the entries into the submission's fields and then
 * raises its `submitted` flag. The action given to the submission passes such a map to the user
 * service under the manager's id. The submission also displays the outcome: success calls
 * `on_done`, which lets the parent close the form and reload, and an error is logged.
 */
#include <vela_engine/service/user.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/account/account.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/checkbox.hpp>
#include <tarn_ui/form/field.hpp>
#include <tarn_ui/form/form_values_map.hpp>
#include <tarn_ui/form/input.hpp>

#include <tarn_core/application/static_record.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vela_engine::view::user::account {

Node UpdateUserForm(Scope& scope, UpdateUserFormProps const& props)
{
    auto const manager = use_manager(scope);
    auto const current_user = use_current_user(scope);
    auto const user_id = manager.read().id;
    auto const services = use_tracking_services(scope).context;
    // The id is captured by value at render time, so the update addresses the account for which
    // this form was drawn. The map arrives by value and can therefore be moved on to the service.
    auto const submission = use_form_submission(scope, [user_id, services](tarn_core::json::Map values) {
        return service::user::update_user(user_id, std::move(values), services);
    });

    // The texts are translated together before any node is built. The keys looked up further down
    // must appear in this list, so a new label needs an entry here as well.
    auto texts = TARN_MUST(Texts::translate(
        { "update-user-form.submit", "update-user-form.reset", "update-user-form.success", "update-user-form.error",
            "update-user-form.name", "update-user-form.signature", "update-user-form.scenarios" }));
    auto const& text = texts;
    auto const& user = current_user.read();

    namespace form = tarn_ui::form;
    std::vector<Node> boxes;
    // A box is drawn for each entry of the static record, not just for the user's own scenarios,
    // so that new ones can be chosen. The user's list decides which boxes start out checked.
    for (auto const& entry : tarn_core::application::USAGE_SCENARIOS->entries()) {
        bool const checked
            = std::find(user.scenarios.begin(), user.scenarios.end(), entry.value) != user.scenarios.end();
        // The boxes share the field name "scenarios" and differ in their value, so the ticked ones
        // are gathered under one name. The label is for display; what is submitted is
        // `entry.value`. At 4 of 12 columns, three boxes fit in a row.
        boxes.push_back(
            Element("div")
                .attribute("class", "column is-4 pt-0 pb-2")
                .child(component(form::Checkbox,
                    form::CheckboxProps {
                        .children = Element("span").attribute("class", "ml-1").child(Node::text(entry.label)).build() }
                        .push_attribute("name", std::nullopt, "scenarios")
                        .push_attribute("value", std::nullopt, std::string(entry.value))
                        .push_flag("checked", checked)))
                .build());
    }

    // A submission without any scenario is not sent: the list must keep at least one.
    auto on_submit = [fields = submission.fields, submitted = submission.submitted](Event& event) {
        auto values = form::form_values_map(event.form_values());
        // An unchecked box contributes nothing to a form's values, so with no box ticked the name
        // is absent altogether. Returning here leaves `fields` and `submitted` untouched, and the
        // user can correct the choice and submit again.
        if (!values.contains("scenarios"))
            return;
        // Values are merged by name: a second attempt overwrites what the first one stored, and a
        // name missing from this event keeps its earlier value.
        fields.update([&](tarn_core::json::Map& stored) {
            for (auto const& [name, value] : values)
                stored.insert_or_assign(name, value);
        });
        // Raised after the fields are stored, so whatever reacts to the flag finds the complete
        // values. The submit button is disabled while it is set.
        submitted.set(true);
    };
    // Copied because the success callback can run after `props` has gone out of reach.
    auto on_done = props.on_done;
    // The log entry names the user id next to the error, so a failed update can be traced to its
    // account.
    auto log_error = [user_id](tarn_core::error::Error const& error) {
        TARN_ERROR("vela_engine::view::user::account",
            { "message", fmt::format("fail to update the user `{}`: {}", user_id.to_string(), error.to_string()) });
    };
    // The default submit action is suppressed because it would navigate the page away. The name
    // input carries the `required` flag, so the form itself refuses an empty name, while the
    // signature may stay empty. The mark on the scenarios is merely drawn; their rule is kept by
    // the submit handler above. The reset button relies on its native type and has no handler, so
    // it does not touch the stored fields.
    return Node::fragment({
        submission.outcome_display(
            text["update-user-form.success"], text["update-user-form.error"], [on_done] { on_done(std::monostate {}); },
            log_error),
        Element("form")
            .on(EventType::Submit, std::move(on_submit), reactive::PreventDefault::Yes)
            .child(Element("div")
                       .attribute("class", "columns mb-0")
                       .child(Element("div")
                                  .attribute("class", "column is-4")
                                  .child(component(form::FieldContainer,
                                      form::FieldContainerProps { .label = text["update-user-form.name"],
                                          .mark = "*",
                                          .children = component(form::Input,
                                              form::InputProps { .value = user.name }
                                                  .push_attribute("name", std::nullopt, "name")
                                                  .push_flag("required", true)) }))
                                  .build())
                       .child(Element("div")
                                  .attribute("class", "column is-8")
                                  .child(component(form::FieldContainer,
                                      form::FieldContainerProps::build(text["update-user-form.signature"],
                                          component(form::Input,
                                              form::InputProps { .value = user.signature }.push_attribute(
                                                  "name", std::nullopt, "signature")))))
                                  .build())
                       .build())
            .child(component(form::FieldContainer,
                form::FieldContainerProps { .label = text["update-user-form.scenarios"],
                    .mark = "*",
                    .children
                    = Element("div")
                          .attribute("class", "columns is-multiline mt-2")
                          .children(std::move(boxes))
                          .build() }))
            .child(component(form::FormGroup,
                form::FormGroupProps::build("field is-grouped mt-5", "center",
                    {
                        component(form::Button,
                            form::ButtonProps { .color = "link",
                                .disabled = submission.submitted.read(),
                                .children = Node::text(text["update-user-form.submit"]) }
                                .push_attribute("type", std::nullopt, "submit")),
                        component(form::Button,
                            form::ButtonProps {
                                .color = "light", .children = Node::text(text["update-user-form.reset"]) }
                                .push_attribute("type", std::nullopt, "reset")),
                    })))
            .build(),
    });
}

} // namespace vela_engine::view::user::account
