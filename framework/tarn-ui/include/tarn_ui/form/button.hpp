#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::form {

/// The props of `Button`, in the order in which they compare; a caller names the ones it sets
/// (`ButtonProps { .color = "link", .on_click = handler }`) and the others keep these defaults.
struct ButtonProps {
    Class class_list = Class::from_text("button");
    Class selected_class = Class::from_text("is-link is-selected");
    std::string color {};
    std::string second_modifier {};
    std::string size {};
    std::string state {};
    std::string title {};
    std::optional<EventHandler> on_click {};
    bool responsive = false;
    bool fullwidth = false;
    bool outlined = false;
    bool inverted = false;
    bool rounded = false;
    bool disabled = false;
    bool selected = false;
    std::vector<platform::reactive::Attribute> attributes {};
    platform::reactive::Node children {};

    /// Every prop at its default.
    static ButtonProps build() { return {}; }
    /// Appends a spread attribute of the `button`, applied after the component's own (a `type` "submit" replaces
    /// the button's type).
    ButtonProps& push_attribute(std::string name, std::optional<std::string> name_space, std::string value,
        platform::reactive::Volatile is_volatile = platform::reactive::Volatile::No)
    {
        attributes.push_back(text_attribute(std::move(name), std::move(name_space), std::move(value), is_volatile));
        return *this;
    }

    bool operator==(ButtonProps const&) const = default;
    /// The runtime's comparison of props records (`platform::reactive::memoize_props`), as every component's.
    static bool memoize(ButtonProps& stored, ButtonProps const& fresh)
    {
        return platform::reactive::memoize_props(stored, fresh);
    }
};
static_assert(platform::reactive::DerivableProps<ButtonProps>);

/// A Bulma button of type "button" with its modifier classes; a click goes to `on_click` and then no further.
platform::reactive::Node Button(platform::reactive::Scope& scope, ButtonProps const& props);

} // namespace tarn_ui::form
