#pragma once

#include "platform/reactive/attribute.hpp"
#include "platform/reactive/event.hpp"
#include "platform/reactive/handler.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tarn_ui {

/// A caller's handler of the framework's event (clicks, pointer entry and exit, key-down events).
using EventHandler = platform::reactive::Handler<platform::reactive::Event&>;
/// A caller's handler of a text (the value text of a change or input event).
using TextHandler = platform::reactive::Handler<std::string>;

/// The kit's memoize: compares `stored` with `fresh` (the props' `==`, field by field in declaration order, handlers
/// by identity, so a new handler object counts as a change), re-points each listed handler that both carry at the
/// fresh one's function, and when they differ replaces every other field of `stored` by the fresh value; the stored
/// handler objects stay, so listeners made with them reach the newest function. Returns whether the props were
/// equal. The runtime's derived `memoize_props` counts re-pointed handlers as equal, which the kit's props do not.
template<typename Props, typename... Handlers>
bool memoize_kit_props(Props& stored, Props const& fresh, std::optional<Handlers> Props::*... handlers)
{
    bool const equal = stored == fresh;
    (platform::reactive::repoint_handler(stored.*handlers, fresh.*handlers), ...);
    if (equal)
        return true;
    auto kept = std::make_tuple(std::move(stored.*handlers)...);
    stored = fresh;
    std::apply([&](auto&... handler) { ((stored.*handlers = std::move(handler)), ...); }, kept);
    return false;
}

/// A spread attribute of a text value for an element's last attribute slot.
inline platform::reactive::Attribute text_attribute(std::string name, std::optional<std::string> name_space,
    std::string value, platform::reactive::Volatile is_volatile)
{
    return { std::move(name), std::move(value), std::move(name_space),
        is_volatile == platform::reactive::Volatile::Yes };
}

} // namespace tarn_ui
