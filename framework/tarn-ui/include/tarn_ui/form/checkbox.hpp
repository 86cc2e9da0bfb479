#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::form {

/// The props of `Checkbox` and `Radio`, in the order in which they compare.
struct ChoiceProps {
    Class class_list;
    Class label_class;
    std::optional<TextHandler> on_change;
    std::vector<platform::reactive::Attribute> attributes;
    platform::reactive::Node children;

    ChoiceProps& set_class(ClassInput value)
    {
        class_list = std::move(value).release();
        return *this;
    }
    ChoiceProps& set_label_class(ClassInput value)
    {
        label_class = std::move(value).release();
        return *this;
    }
    ChoiceProps& set_on_change(TextHandler value)
    {
        on_change = std::move(value);
        return *this;
    }
    ChoiceProps& set_on_change(std::function<void(std::string)> value)
    {
        return set_on_change(TextHandler(std::move(value)));
    }
    ChoiceProps& set_children(platform::reactive::Node value)
    {
        children = std::move(value);
        return *this;
    }
    /// Appends a spread attribute of the `input` with a text value (`name`, `value`).
    ChoiceProps& push_attribute(std::string name, std::optional<std::string> name_space, std::string value,
        platform::reactive::Volatile is_volatile = platform::reactive::Volatile::No)
    {
        attributes.push_back(text_attribute(std::move(name), std::move(name_space), std::move(value), is_volatile));
        return *this;
    }
    /// Appends a boolean spread attribute of the `input` (`checked`), present exactly when true.
    ChoiceProps& push_flag(std::string name, bool value)
    {
        attributes.push_back({ std::move(name), value, std::nullopt, false });
        return *this;
    }

    bool operator==(ChoiceProps const&) const = default;
    /// The runtime's comparison of props records (`platform::reactive::memoize_props`), as every component's.
    static bool memoize(ChoiceProps& stored, ChoiceProps const& fresh)
    {
        return platform::reactive::memoize_props(stored, fresh);
    }
};
static_assert(platform::reactive::DerivableProps<ChoiceProps>);

/// The builder of `Checkbox` props: both classes "checkbox", every other prop at its default.
struct CheckboxProps {
    static ChoiceProps build()
    {
        ChoiceProps props;
        props.class_list = Class::from_text("checkbox");
        props.label_class = props.class_list;
        return props;
    }
};

/// The builder of `Radio` props: both classes "radio", every other prop at its default.
struct RadioProps {
    static ChoiceProps build()
    {
        ChoiceProps props;
        props.class_list = Class::from_text("radio");
        props.label_class = props.class_list;
        return props;
    }
};

/// A label around a checkbox `input` and the children; a change hands "true" or "false" to `on_change`.
platform::reactive::Node Checkbox(platform::reactive::Scope& scope, ChoiceProps const& props);
/// A label around a radio `input` and the children; a change hands the radio's value to `on_change`.
platform::reactive::Node Radio(platform::reactive::Scope& scope, ChoiceProps const& props);

} // namespace tarn_ui::form
