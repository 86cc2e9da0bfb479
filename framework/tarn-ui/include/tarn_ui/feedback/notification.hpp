#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/reactive/signal.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarn_ui::feedback {

/// The props of `Notification`, in the order in which they compare; a caller names the ones it sets
/// (`NotificationProps { .delay = 0, .color = "danger", .children = body }`) and the others keep these defaults.
struct NotificationProps {
    /// The initial hidden state; later values do not change a mounted notification.
    bool hidden = false;
    /// Milliseconds after which the notification hides itself; 0: never.
    std::uint64_t delay = 3000;
    Class class_list = Class::from_text("notification");
    Class close_class = Class::from_text("delete");
    std::string color {};
    std::string second_modifier {};
    /// When set, the box has a close button whose clicks go here.
    std::optional<EventHandler> on_close {};
    platform::reactive::Node children {};

    static NotificationProps build(std::string color, platform::reactive::Node children)
    {
        NotificationProps props;
        props.color = std::move(color);
        props.children = std::move(children);
        return props;
    }
    bool operator==(NotificationProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<NotificationProps>);

/// A Bulma notification pinned to the top right. Every render with a non-zero `delay` starts a timer that hides it
/// for good when it expires; hidden, it renders nothing.
platform::reactive::Node Notification(platform::reactive::Scope& scope, NotificationProps const& props);

} // namespace tarn_ui::feedback
