#pragma once

#include "platform/reactive/attribute.hpp"
#include "platform/reactive/event.hpp"
#include "platform/reactive/handler.hpp"
#include "platform/reactive/props.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarn_ui {

// The kit's props records are plain aggregates compared as the application's are, by the runtime's
// `memoize_props`: field by field, a handler re-pointed at the fresh function (not a change; one that appears or
// goes is), any other field by its `==`. Each header checks that its records take that comparison.

/// A caller's handler of the framework's event (clicks, pointer entry and exit, key-down events).
using EventHandler = platform::reactive::Handler<platform::reactive::Event&>;
/// A caller's handler of a text (the value text of a change or input event).
using TextHandler = platform::reactive::Handler<std::string>;

/// A spread attribute of a text value for an element's last attribute slot.
inline platform::reactive::Attribute text_attribute(std::string name, std::optional<std::string> name_space,
    std::string value, platform::reactive::Volatile is_volatile)
{
    return { std::move(name), std::move(value), std::move(name_space),
        is_volatile == platform::reactive::Volatile::Yes };
}

} // namespace tarn_ui
