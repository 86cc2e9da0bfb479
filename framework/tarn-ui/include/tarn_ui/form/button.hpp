#pragma once

#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::form {

/// The props of `Button`, in the order in which they compare.
struct ButtonProps {
    Class class_list = Class::from_text("button");
    Class selected_class = Class::from_text("is-link is-selected");
    std::string color;
    std::string second_modifier;
    std::string size;
    std::string state;
    std::string title;
    std::optional<EventHandler> on_click;
    bool responsive = false;
    bool fullwidth = false;
    bool outlined = false;
    bool inverted = false;
    bool rounded = false;
    bool disabled = false;
    bool selected = false;
    std::vector<platform::reactive::Attribute> attributes;
    platform::reactive::Node children;

    /// Every prop at its default.
    static ButtonProps build() { return {}; }
    ButtonProps& set_class(ClassInput value)
    {
        class_list = std::move(value).release();
        return *this;
    }
    ButtonProps& set_selected_class(ClassInput value)
    {
        selected_class = std::move(value).release();
        return *this;
    }
    ButtonProps& set_color(std::string value)
    {
        color = std::move(value);
        return *this;
    }
    ButtonProps& set_second_modifier(std::string value)
    {
        second_modifier = std::move(value);
        return *this;
    }
    ButtonProps& set_size(std::string value)
    {
        size = std::move(value);
        return *this;
    }
    ButtonProps& set_state(std::string value)
    {
        state = std::move(value);
        return *this;
    }
    ButtonProps& set_title(std::string value)
    {
        title = std::move(value);
        return *this;
    }
    ButtonProps& set_on_click(EventHandler value)
    {
        on_click = std::move(value);
        return *this;
    }
    ButtonProps& set_on_click(std::function<void(platform::reactive::Event&)> value)
    {
        return set_on_click(EventHandler(std::move(value)));
    }
    ButtonProps& set_responsive(bool value)
    {
        responsive = value;
        return *this;
    }
    ButtonProps& set_fullwidth(bool value)
    {
        fullwidth = value;
        return *this;
    }
    ButtonProps& set_outlined(bool value)
    {
        outlined = value;
        return *this;
    }
    ButtonProps& set_inverted(bool value)
    {
        inverted = value;
        return *this;
    }
    ButtonProps& set_rounded(bool value)
    {
        rounded = value;
        return *this;
    }
    ButtonProps& set_disabled(bool value)
    {
        disabled = value;
        return *this;
    }
    ButtonProps& set_selected(bool value)
    {
        selected = value;
        return *this;
    }
    ButtonProps& set_children(platform::reactive::Node value)
    {
        children = std::move(value);
        return *this;
    }
    /// Appends a spread attribute of the `button`, applied after the component's own (a `type` "submit" replaces
    /// the button's type).
    ButtonProps& push_attribute(std::string name, std::optional<std::string> name_space, std::string value,
        platform::reactive::Volatile is_volatile = platform::reactive::Volatile::No)
    {
        attributes.push_back(text_attribute(std::move(name), std::move(name_space), std::move(value), is_volatile));
        return *this;
    }

    bool operator==(ButtonProps const&) const = default;
    static bool memoize(ButtonProps& stored, ButtonProps const& fresh)
    {
        return memoize_kit_props(stored, fresh, &ButtonProps::on_click);
    }
};

/// A Bulma button of type "button" with its modifier classes; a click goes to `on_click` and then no further.
platform::reactive::Node Button(platform::reactive::Scope& scope, ButtonProps const& props);

} // namespace tarn_ui::form
