#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarn_ui::form {

/// The two choices, which differ in their input's type and their default classes.
enum class ChoiceKind { Checkbox, Radio };

/// The props of `Checkbox` and `Radio` (`CheckboxProps`, `RadioProps`), in the order in which they compare; a caller
/// names the ones it sets (`CheckboxProps { .on_change = handler, .children = label }`) and the others keep these
/// defaults.
template<ChoiceKind Kind> struct ChoiceProps {
    /// "checkbox" or "radio", as the label's.
    Class class_list = default_class();
    Class label_class = default_class();
    std::optional<TextHandler> on_change {};
    std::vector<platform::reactive::Attribute> attributes {};
    platform::reactive::Node children {};

    /// Every prop at its default.
    static ChoiceProps build() { return {}; }
    static Class default_class()
    {
        if constexpr (Kind == ChoiceKind::Checkbox)
            return Class::from_text("checkbox");
        else
            return Class::from_text("radio");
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

using CheckboxProps = ChoiceProps<ChoiceKind::Checkbox>;
using RadioProps = ChoiceProps<ChoiceKind::Radio>;
static_assert(platform::reactive::DerivableProps<CheckboxProps>);
static_assert(platform::reactive::DerivableProps<RadioProps>);

/// A label around a checkbox `input` and the children; a change hands "true" or "false" to `on_change`.
platform::reactive::Node Checkbox(platform::reactive::Scope& scope, CheckboxProps const& props);
/// A label around a radio `input` and the children; a change hands the radio's value to `on_change`.
platform::reactive::Node Radio(platform::reactive::Scope& scope, RadioProps const& props);

} // namespace tarn_ui::form
