#pragma once

#include "tarn_ui/class_list/class.hpp"

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"

namespace tarn_ui::icon {

/// The props of `IconText`.
struct IconTextProps {
    platform::reactive::Node children;
    Class class_list = Class::from_text("icon-text");

    /// The children with the class "icon-text".
    static IconTextProps build(platform::reactive::Node children) { return { std::move(children) }; }
    IconTextProps& set_class(ClassInput value)
    {
        class_list = std::move(value).release();
        return *this;
    }

    /// Equal classes and one and the same children node.
    bool operator==(IconTextProps const& other) const
    {
        return class_list.equals(other.class_list) && children == other.children;
    }
};

/// A span of its class that groups an icon with its text.
platform::reactive::Node IconText(platform::reactive::Scope& scope, IconTextProps const& props);

} // namespace tarn_ui::icon
