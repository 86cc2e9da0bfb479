#pragma once

// Pieces that the project and task forms and cards build alike.

#include <vela_engine/view/user/tracking.hpp>

#include <tarn_ui/form/field.hpp>

#include <platform/reactive/node.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vela_engine::view::user::detail {

/// A labelled field with the required mark "*" around `control`.
platform::reactive::Node marked_field(std::string label, platform::reactive::Node control);

/// The submit button (colour link, disabled while `disabled`) and the reset button (colour light), centred.
platform::reactive::Node form_buttons(std::string submit_text, std::string reset_text, bool disabled);

/// A right-aligned information line: `icon`, then a `strong` caption and a `span` "ml-1" with `text`.
platform::reactive::Node labelled_info(platform::reactive::Node icon, std::string caption, std::string text);

/// A right-aligned grey hint: `icon` and `text`.
platform::reactive::Node hint(platform::reactive::Node icon, std::string text);

/// A hidden input named `name` holding `value`.
platform::reactive::Node hidden_input(std::string name, std::string value);

/// An `a` without `href` of `class_text` and `title` around `icon`, calling `click`.
platform::reactive::Node icon_link(std::string class_text, std::string title, platform::reactive::Node icon,
    std::function<void(platform::reactive::Event&)> click);

/// A `span` of `class_text` and `title` around `icon`.
platform::reactive::Node icon_span(std::string class_text, std::string title, platform::reactive::Node icon);

/// "2024-03-05", " / ", "2024-04-30" in three spans after the 12-pixel calendar icon.
platform::reactive::Node period_line(tarn_core::datetime::Date const& start, tarn_core::datetime::Date const& end);

/// The header of a dashboard panel: `icon` and `title`, and on the right `action` (or nothing).
platform::reactive::Node panel_header(
    platform::reactive::Node icon, std::string title, platform::reactive::Node action);

/// A callback without a value, the cards' and the forms' kind.
using ChangeHandler = platform::reactive::Handler<std::monostate>;

/// A change handler that calls `call`.
ChangeHandler change_handler(std::function<void()> call);

/// What a recent-records panel shows; `key` is "projects" or "tasks".
struct RecentPanel {
    std::string_view key;
    platform::reactive::Node icon;
    bool offered = false;
    bool panel_open = false;
    platform::reactive::Signal<bool> modal_open;
    /// Lists the records again.
    std::function<void()> reload;
    ChangeHandler on_change;
    /// The grid cells of the listed records at a column width, each given the card callback.
    std::function<std::vector<platform::reactive::Node>(int, ChangeHandler const&)> cards;
    /// The new-record form, given its completion callback.
    std::function<platform::reactive::Node(ChangeHandler)> form;
};

/// The header (title and, when offered, the new-record button), the card grid (12 columns a card beside the open
/// auxiliary panel, else 6) and the modal of the new-record form. A card's change and the form's completion list
/// again and call `on_change`; the completion also closes the modal. A text that does not translate fails the render.
platform::reactive::Node render_recent_panel(RecentPanel panel);

/// One cell of the card grid: a "column is-<width>" holding `card`.
platform::reactive::Node card_cell(int column_width, platform::reactive::Node card);

/// The grid cells of `records`, each holding a `card` keyed by its record's id and given `on_change`.
template<typename Props, typename Record>
std::vector<platform::reactive::Node> card_cells(std::vector<Record> const& records, int column_width,
    platform::reactive::Node (*card)(platform::reactive::Scope&, Props const&), ChangeHandler const& on_change)
{
    std::vector<platform::reactive::Node> cells;
    cells.reserve(records.size());
    for (auto const& record : records) {
        cells.push_back(card_cell(
            column_width, platform::reactive::component(card, Props { record, on_change }, uuid_to_string(record.id))));
    }
    return cells;
}

/// What a project or task card shows (`record_card`).
struct RecordCard {
    std::string class_text;
    /// The file or folder marker, first of the header's links.
    platform::reactive::Node marker;
    std::string view_title;
    /// The edit link's title; the card of a record that cannot be edited has none.
    std::optional<std::string> edit_title;
    std::vector<platform::reactive::Node> tags;
    platform::reactive::Node status;
    /// A content that selects the record: its title and click handler (a pointer cursor); none for a card that does
    /// not select.
    std::string select_title;
    std::function<void(platform::reactive::Event&)> on_select;
    std::string name;
    tarn_core::datetime::Date start_date;
    tarn_core::datetime::Date end_date;
    std::optional<platform::reactive::Node> extra;
    platform::reactive::Signal<bool> info_open;
    std::string info_title;
    platform::reactive::Node info;
    platform::reactive::Signal<bool> edit_open;
    std::string form_title;
    platform::reactive::Node form;
};

/// A card: a header of the marker, the view link (opens the info modal) and the edit link (opens the form modal), the
/// tags and the status; the content of the name in bold, the period and `extra`; then the info modal (medium) and the
/// form's.
platform::reactive::Node record_card(RecordCard card);

/// The new-record button of a panel: `class` "has-text-current" while the modal is closed, none while it is open.
platform::reactive::Node new_record_button(std::string title, platform::reactive::Signal<bool> modal_open);

} // namespace vela_engine::view::user::detail
