#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::navigation {

/// The props of `Dropdown`, in the order in which they compare; a caller names the ones it sets
/// (`DropdownProps { .active = open, .items = entries }`) and the others keep these defaults.
struct DropdownProps {
    bool active = false;
    /// Opens on hover by the stylesheet; clicks on the trigger and in the content then stop at the dropdown.
    bool hoverable = false;
    bool up = false;
    Class class_list = Class::from_text("dropdown");
    Class trigger_class = Class::from_text("dropdown-trigger");
    Class menu_class = Class::from_text("dropdown-menu");
    Class content_class = Class::from_text("dropdown-content");
    std::string align {};
    std::string title {};
    /// Absent: no trigger wrapper.
    std::optional<platform::reactive::Node> trigger {};
    std::vector<platform::reactive::Node> items {};
    std::optional<EventHandler> on_mouse_enter {};
    std::optional<EventHandler> on_mouse_leave {};
    std::optional<EventHandler> on_trigger_click {};
    std::optional<EventHandler> on_content_click {};
    /// Receives Escape pressed with the focus inside the dropdown; set by a caller that keeps the open state.
    std::optional<EventHandler> on_close {};

    static DropdownProps build(std::vector<platform::reactive::Node> items)
    {
        DropdownProps props;
        props.items = std::move(items);
        return props;
    }
    bool operator==(DropdownProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<DropdownProps>);

/// A Bulma dropdown: the optional trigger and the menu around the items; pointer entry and exit, clicks on the
/// trigger and in the content and Escape inside it go to the caller's handlers. The trigger takes the keyboard focus
/// and tells whether the menu is open.
platform::reactive::Node Dropdown(platform::reactive::Scope& scope, DropdownProps const& props);

} // namespace tarn_ui::navigation
