#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <optional>
#include <string>

namespace tarn_ui::typography {

/// The props of `Tag`, in the order in which they compare; a caller names the ones it sets
/// (`TagProps { .color = "link", .children = label }`) and the others keep these defaults.
struct TagProps {
    bool rounded = false;
    bool hoverable = false;
    Class class_list = Class::from_text("tag");
    std::string color {};
    std::string second_modifier {};
    std::string third_modifier {};
    std::string title {};
    /// Receives clicks; a tag with a handler is always hoverable.
    std::optional<EventHandler> on_click {};
    platform::reactive::Node children {};

    static TagProps build(platform::reactive::Node children)
    {
        TagProps props;
        props.children = std::move(children);
        return props;
    }
    bool operator==(TagProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<TagProps>);

/// A Bulma tag with its modifier classes; clicks go to `on_click` and on to the enclosing elements.
platform::reactive::Node Tag(platform::reactive::Scope& scope, TagProps const& props);

} // namespace tarn_ui::typography
