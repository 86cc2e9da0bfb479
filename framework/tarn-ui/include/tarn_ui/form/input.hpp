#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::form {

/// The target of the text entries' log records.
constexpr std::string_view input_target = "tarn_ui::form::input";

/// The two text entries, which differ in their element and their default class.
enum class TextEntryKind { Input, Textarea };

/// The props of `Input` and `Textarea` (`InputProps`, `TextareaProps`), in the order in which they compare; a caller
/// names the ones it sets (`InputProps { .value = name, .on_input = handler }`) and the others keep these defaults.
/// `id` is written by `Textarea` only.
template<TextEntryKind Kind> struct TextEntryProps {
    /// "input" or "textarea".
    Class class_list = default_class();
    std::string first_modifier {};
    std::string size {};
    std::string third_modifier {};
    std::optional<std::string> value {};
    bool auto_focus = false;
    std::optional<TextHandler> on_change {};
    std::optional<TextHandler> on_input {};
    std::optional<EventHandler> on_keydown {};
    std::vector<platform::reactive::Attribute> attributes {};
    std::optional<std::string> id {};
    /// The key chords whose default action the page cancels as they are pressed (Tab in an editor); the page cannot
    /// wait for `on_keydown` to decide.
    std::vector<platform::reactive::KeyChord> prevented_keys {};

    /// Every prop at its default.
    static TextEntryProps build() { return {}; }
    static Class default_class()
    {
        if constexpr (Kind == TextEntryKind::Input)
            return Class::from_text("input");
        else
            return Class::from_text("textarea");
    }

    /// Appends a spread attribute of a text value (`name`, `type` "date", a volatile `value`...).
    TextEntryProps& push_attribute(std::string name, std::optional<std::string> name_space, std::string value,
        platform::reactive::Volatile is_volatile = platform::reactive::Volatile::No)
    {
        attributes.push_back(text_attribute(std::move(name), std::move(name_space), std::move(value), is_volatile));
        return *this;
    }
    /// Appends a boolean spread attribute (`required`, `readonly`), present exactly when true.
    TextEntryProps& push_flag(std::string name, bool value)
    {
        attributes.push_back({ std::move(name), value, std::nullopt, false });
        return *this;
    }
    /// Appends an integer spread attribute (`min`, `max`, `step`).
    TextEntryProps& push_number(std::string name, std::int64_t value)
    {
        attributes.push_back({ std::move(name), value, std::nullopt, false });
        return *this;
    }
    /// The integer attribute "rows" of a text area.
    TextEntryProps& rows(std::int64_t value) { return push_number("rows", value); }

    bool operator==(TextEntryProps const&) const = default;
};

using InputProps = TextEntryProps<TextEntryKind::Input>;
using TextareaProps = TextEntryProps<TextEntryKind::Textarea>;
static_assert(platform::reactive::DerivableProps<InputProps>);
static_assert(platform::reactive::DerivableProps<TextareaProps>);

/// A Bulma text input. Typed text goes to `on_input` at once outside an input-method composition and once, the
/// latest text, when a composition ends; key-down events during a composition are withheld. A failed focus request
/// of `auto_focus` is logged ("fail to focus on the input: ...").
platform::reactive::Node Input(platform::reactive::Scope& scope, InputProps const& props);
/// The text area twin of `Input`, with an optional `id` ("fail to focus on the textarea: ...").
platform::reactive::Node Textarea(platform::reactive::Scope& scope, TextareaProps const& props);

} // namespace tarn_ui::form
