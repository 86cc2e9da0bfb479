/*
 * Builds the markup that project and task views have in common, from single fields, links and
 * hints up to whole record cards and list panels. The helpers take strings and nodes by value and
 * move them into the tree. Visibility lives in boolean signals supplied by the caller: links raise
 * them and the modals are bound to them. A finished new-record form lowers its signal, lists the
 * records again and then informs the outer view.
 */
#include "form_parts.hpp"

#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/feedback/modal.hpp>
#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/shapes.hpp>

#include <fmt/format.h>

namespace vela_engine::view::user::detail {

// The mark is purely visual. A control that must be filled in has to carry its own `required`
// flag.
Node marked_field(std::string label, Node control)
{
    return component(&tarn_ui::form::FieldContainer,
        tarn_ui::form::FieldContainerProps { .label = std::move(label), .mark = "*", .children = std::move(control) });
}

// `disabled` affects the submit button alone. The `type` attributes let the surrounding form do
// the work: one button fires its submit event, the other restores the initial values, so neither
// needs a click handler.
Node form_buttons(std::string submit_text, std::string reset_text, bool disabled)
{
    auto submit = tarn_ui::form::ButtonProps {
        .color = "link", .disabled = disabled, .children = Node::text(std::move(submit_text))
    };
    submit.push_attribute("type", std::nullopt, "submit");
    auto reset = tarn_ui::form::ButtonProps { .color = "light", .children = Node::text(std::move(reset_text)) };
    reset.push_attribute("type", std::nullopt, "reset");
    return component(&tarn_ui::form::FormGroup,
        tarn_ui::form::FormGroupProps::build("field is-grouped mt-5", "center",
            { component(&tarn_ui::form::Button, std::move(submit)),
                component(&tarn_ui::form::Button, std::move(reset)) }));
}

Node labelled_info(Node icon, std::string caption, std::string text)
{
    return component(&tarn_ui::icon::IconText,
        tarn_ui::icon::IconTextProps::build(Node::fragment({
            std::move(icon),
            Element("span")
                .child(Element("strong").child(Node::text(std::move(caption))).build())
                .child(Element("span").attribute("class", "ml-1").child(Node::text(std::move(text))).build())
                .build(),
        })));
}

Node hint(Node icon, std::string text)
{
    return Element("div")
        .attribute("class", "field-info is-pulled-right has-text-grey")
        .child(component(&tarn_ui::icon::IconText,
            tarn_ui::icon::IconTextProps::build(Node::fragment({
                std::move(icon),
                Element("span").child(Node::text(std::move(text))).build(),
            }))))
        .build();
}

// Lets a form submit a value the user neither sees nor edits, under the same names-and-values
// scheme as its visible inputs.
Node hidden_input(std::string name, std::string value)
{
    auto props = tarn_ui::form::InputProps { .value = std::move(value) };
    props.push_attribute("type", std::nullopt, "hidden");
    props.push_attribute("name", std::nullopt, std::move(name));
    return component(&tarn_ui::form::Input, std::move(props));
}

// Without an `href` the anchor has nowhere to navigate, so the click does no more than run the
// handler.
Node icon_link(std::string class_text, std::string title, Node icon, std::function<void(Event&)> click)
{
    return Element("a")
        .attribute("class", std::move(class_text))
        .attribute("title", std::move(title))
        .on(EventType::Click, std::move(click))
        .child(std::move(icon))
        .build();
}

Node icon_span(std::string class_text, std::string title, Node icon)
{
    return Element("span")
        .attribute("class", std::move(class_text))
        .attribute("title", std::move(title))
        .child(std::move(icon))
        .build();
}

// The width counts in twelfths of a row: 6 gives "column is-6" and two cards side by side, 12
// gives one card a row.
Node card_cell(int column_width, Node card)
{
    return Element("div").attribute("class", fmt::format("column is-{}", column_width)).child(std::move(card)).build();
}

// The card is taken by value and its strings and nodes are moved out one after another, so each of
// them can be placed just once. The signals are copied into the click handlers, which outlive this
// call.
Node record_card(RecordCard card)
{
    namespace lucide = tarn_ui::icon::lucide;
    Node edit_link;
    // Without a title the link remains an empty node. The form's modal is still part of the result
    // below, so `edit_open` and `form` are used in either case.
    if (card.edit_title) {
        edit_link = icon_link("has-text-current ml-1", std::move(*card.edit_title),
            icon_node<lucide::SquarePen>(16, true), [edit_open = card.edit_open](Event&) { edit_open.set(true); });
    }
    Element content("div");
    content.attribute("class", "simple-card-content");
    // The pointer cursor and tooltip are tied to the handler, so a card that does not select gives
    // no hint of being clickable. The handler is tested before it is moved.
    if (card.on_select) {
        content.style("cursor", "pointer")
            .attribute("title", std::move(card.select_title))
            .on(EventType::Click, std::move(card.on_select));
    }
    content
        .child(Element("div")
                   .attribute("class", "has-text-weight-bold")
                   .child(Element("span").child(Node::text(std::move(card.name))).build())
                   .build())
        .child(period_line(card.start_date, card.end_date));
    if (card.extra)
        content.child(std::move(*card.extra));
    // The header is a sibling of the content, not its parent or child. A click on the view or edit
    // link therefore does not bubble into the content's select handler.
    auto shown
        = Element("div")
              .attribute("class", std::move(card.class_text))
              .child(
                  Element("div")
                      .attribute("class", "simple-card-header")
                      .child(Element("div")
                                 .attribute("class", "simple-card-action")
                                 .child(std::move(card.marker))
                                 .child(icon_link("has-text-current", std::move(card.view_title),
                                     icon_node<lucide::View>(16, true),
                                     [info_open = card.info_open](Event&) { info_open.set(true); }))
                                 .child(std::move(edit_link))
                                 .build())
                      .child(
                          Element("div").attribute("class", "simple-card-tags").children(std::move(card.tags)).build())
                      .child(
                          Element("div").attribute("class", "simple-card-status").child(std::move(card.status)).build())
                      .build())
              .child(content.build())
              .build();
    // Both modals stand beside the card instead of inside it, so clicks within them do not reach
    // the card's content either.
    return Node::fragment({
        std::move(shown),
        component(&tarn_ui::feedback::ModalCard,
            tarn_ui::feedback::ModalCardProps { .visible = card.info_open,
                .size = "medium",
                .title = std::move(card.info_title),
                .children = std::move(card.info) }),
        component(&tarn_ui::feedback::ModalCard,
            tarn_ui::feedback::ModalCardProps::build(card.edit_open, std::move(card.form_title), std::move(card.form))),
    });
}

// The dates are printed in the order given; whether `start` precedes `end` is not checked.
Node period_line(tarn_core::datetime::Date const& start, tarn_core::datetime::Date const& end)
{
    return Element("div")
        .attribute("class", "card-period")
        .child(icon_node<tarn_ui::icon::bootstrap::CalendarRange>(12, false))
        .child(Element("span").child(Node::text(format_date(start))).build())
        .child(Element("span").child(Node::text(" / ")).build())
        .child(Element("span").child(Node::text(format_date(end))).build())
        .build();
}

// The right-hand container is built even when `action` is an empty node, so the header has the
// same structure with and without a button.
Node panel_header(Node icon, std::string title, Node action)
{
    return Element("div")
        .attribute("class", "mt-2 mb-4")
        .child(component(&tarn_ui::icon::IconText,
            tarn_ui::icon::IconTextProps::build(Node::fragment({
                std::move(icon),
                Element("span").child(Node::text(std::move(title))).build(),
            }))))
        .child(Element("div").attribute("class", "is-pulled-right").child(std::move(action)).build())
        .build();
}

// Adapts a plain function to the handler type by dropping the empty argument. `call` must hold a
// function: calling an empty `std::function` throws.
ChangeHandler change_handler(std::function<void()> call)
{
    return ChangeHandler([call = std::move(call)](std::monostate) { call(); });
}

Node render_recent_panel(RecentPanel panel)
{
    auto const key = std::string(panel.key);
    // The singular is formed by cutting the last letter: "projects" gives "new-project-form" and
    // "tasks" gives "new-task-form". A key whose singular is not one letter shorter would ask for
    // the wrong text.
    auto const form_key = fmt::format("new-{}-form", key.substr(0, key.size() - 1));
    auto texts = TARN_MUST(Texts::translate({ "recent-" + key, form_key }));
    Node action;
    // The button's text is looked up just for a panel that offers new records, for example as
    // "recent-projects.new". Other panels do not depend on that translation.
    if (panel.offered) {
        auto title = TARN_MUST(localize("recent-" + key + ".new"));
        action = new_record_button(std::move(title), panel.modal_open);
    }
    // The panel's own list is reloaded before the outer view hears of the change. The callbacks
    // are copied because `panel` is gone by the time a card calls them.
    auto card_changed = change_handler([reload = panel.reload, on_change = panel.on_change] {
        reload();
        on_change(std::monostate {});
    });
    auto form_done
        = change_handler([modal_open = panel.modal_open, reload = panel.reload, on_change = panel.on_change] {
              modal_open.set(false);
              reload();
              on_change(std::monostate {});
          });
    // `cards` and `form` are called on every render, even while the modal is closed or nothing is
    // offered, so both must be set. The form is built inside the modal with `form_done`, while the
    // cards get `card_changed`, which leaves the modal alone.
    return Node::fragment({
        panel_header(std::move(panel.icon), texts["recent-" + key], std::move(action)),
        Element("div")
            .attribute("class", "columns is-multiline")
            .children(panel.cards(panel.panel_open ? 12 : 6, card_changed))
            .build(),
        component(&tarn_ui::feedback::ModalCard,
            tarn_ui::feedback::ModalCardProps::build(panel.modal_open, texts[form_key], panel.form(form_done))),
    });
}

Node new_record_button(std::string title, Signal<bool> modal_open)
{
    Element button("a");
    if (!modal_open.read())
        button.attribute("class", "has-text-current");
    // The click can only open the modal; in a panel, `form_done` is what closes it again once a
    // record has been saved.
    return button.attribute("title", std::move(title))
        .on(EventType::Click, [modal_open](Event&) { modal_open.set(true); })
        .child(icon_node<tarn_ui::icon::bootstrap::PlusSquare>(16, false))
        .build();
}

} // namespace vela_engine::view::user::detail
