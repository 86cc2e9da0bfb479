#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"

namespace tarn_ui::icon {

/// The props of `IconText`; a caller names the ones it sets (`IconTextProps { .children = icon_and_label }`) and
/// the others keep these defaults.
struct IconTextProps {
    platform::reactive::Node children {};
    Class class_list = Class::from_text("icon-text");

    /// The children with the class "icon-text".
    static IconTextProps build(platform::reactive::Node children) { return { std::move(children) }; }

    /// Equal classes and one and the same children node.
    bool operator==(IconTextProps const& other) const
    {
        return class_list.equals(other.class_list) && children == other.children;
    }
};

/// A span of its class that groups an icon with its text.
platform::reactive::Node IconText(platform::reactive::Scope& scope, IconTextProps const& props);

} // namespace tarn_ui::icon
