#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarn_ui::typography {

/// The props of `Tag`, in the order in which they compare.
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
    TagProps& set_rounded(bool v)
    {
        rounded = v;
        return *this;
    }
    TagProps& set_hoverable(bool v)
    {
        hoverable = v;
        return *this;
    }
    TagProps& set_class(ClassInput v)
    {
        class_list = std::move(v).release();
        return *this;
    }
    TagProps& set_color(std::string v)
    {
        color = std::move(v);
        return *this;
    }
    TagProps& set_second_modifier(std::string v)
    {
        second_modifier = std::move(v);
        return *this;
    }
    TagProps& set_third_modifier(std::string v)
    {
        third_modifier = std::move(v);
        return *this;
    }
    TagProps& set_title(std::string v)
    {
        title = std::move(v);
        return *this;
    }
    TagProps& set_on_click(EventHandler v)
    {
        on_click = std::move(v);
        return *this;
    }
    TagProps& set_on_click(std::function<void(platform::reactive::Event&)> v)
    {
        return set_on_click(EventHandler(std::move(v)));
    }

    bool operator==(TagProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<TagProps>);

/// A Bulma tag with its modifier classes; clicks go to `on_click` and on to the enclosing elements.
platform::reactive::Node Tag(platform::reactive::Scope& scope, TagProps const& props);

} // namespace tarn_ui::typography
