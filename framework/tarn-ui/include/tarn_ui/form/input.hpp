#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::form {

/// The target of the text entries' log records.
constexpr std::string_view input_target = "tarn_ui::form::input";

/// The props of `Input` and `Textarea`, in the order in which they compare. `id` is written by `Textarea` only.
struct TextEntryProps {
    Class class_list;
    std::string first_modifier;
    std::string size;
    std::string third_modifier;
    std::optional<std::string> value;
    bool auto_focus = false;
    std::optional<TextHandler> on_change;
    std::optional<TextHandler> on_input;
    std::optional<EventHandler> on_keydown;
    std::vector<platform::reactive::Attribute> attributes;
    std::optional<std::string> id;
    /// The key chords whose default action the page cancels as they are pressed (Tab in an editor); the page cannot
    /// wait for `on_keydown` to decide.
    std::vector<platform::reactive::KeyChord> prevented_keys;

    TextEntryProps& set_class(ClassInput v)
    {
        class_list = std::move(v).release();
        return *this;
    }
    TextEntryProps& set_first_modifier(std::string v)
    {
        first_modifier = std::move(v);
        return *this;
    }
    TextEntryProps& set_size(std::string v)
    {
        size = std::move(v);
        return *this;
    }
    TextEntryProps& set_third_modifier(std::string v)
    {
        third_modifier = std::move(v);
        return *this;
    }
    TextEntryProps& set_value(std::optional<std::string> v)
    {
        value = std::move(v);
        return *this;
    }
    TextEntryProps& set_auto_focus(bool v)
    {
        auto_focus = v;
        return *this;
    }
    TextEntryProps& set_on_change(TextHandler v)
    {
        on_change = std::move(v);
        return *this;
    }
    TextEntryProps& set_on_change(std::function<void(std::string)> v)
    {
        return set_on_change(TextHandler(std::move(v)));
    }
    TextEntryProps& set_on_input(TextHandler v)
    {
        on_input = std::move(v);
        return *this;
    }
    TextEntryProps& set_on_input(std::function<void(std::string)> v) { return set_on_input(TextHandler(std::move(v))); }
    TextEntryProps& set_on_keydown(EventHandler v)
    {
        on_keydown = std::move(v);
        return *this;
    }
    TextEntryProps& set_on_keydown(std::function<void(platform::reactive::Event&)> v)
    {
        return set_on_keydown(EventHandler(std::move(v)));
    }
    TextEntryProps& set_id(std::optional<std::string> v)
    {
        id = std::move(v);
        return *this;
    }
    TextEntryProps& set_prevented_keys(std::vector<platform::reactive::KeyChord> v)
    {
        prevented_keys = std::move(v);
        return *this;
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
static_assert(platform::reactive::DerivableProps<TextEntryProps>);

/// The builder of `Input` props: class "input", every other prop at its default.
struct InputProps {
    static TextEntryProps build()
    {
        TextEntryProps props;
        props.class_list = Class::from_text("input");
        return props;
    }
};

/// The builder of `Textarea` props: class "textarea", every other prop at its default.
struct TextareaProps {
    static TextEntryProps build()
    {
        TextEntryProps props;
        props.class_list = Class::from_text("textarea");
        return props;
    }
};

/// A Bulma text input. Typed text goes to `on_input` at once outside an input-method composition and once, the
/// latest text, when a composition ends; key-down events during a composition are withheld. A failed focus request
/// of `auto_focus` is logged ("fail to focus on the input: ...").
platform::reactive::Node Input(platform::reactive::Scope& scope, TextEntryProps const& props);
/// The text area twin of `Input`, with an optional `id` ("fail to focus on the textarea: ...").
platform::reactive::Node Textarea(platform::reactive::Scope& scope, TextEntryProps const& props);

} // namespace tarn_ui::form
