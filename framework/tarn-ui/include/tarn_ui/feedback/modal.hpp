#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/reactive/signal.hpp"
#include "tarn_ui/class_list/class.hpp"
#include "tarn_ui/props.hpp"

#include <optional>
#include <string>

namespace tarn_ui::feedback {

/// The props of `ModalCard`, in the order in which they compare; a caller names the ones it sets
/// (`ModalCardProps { .visible = open, .size = "medium", .title = title, .children = body }`) and the others keep
/// these defaults.
struct ModalCardProps {
    Class class_list = Class::from_text("modal");
    Class active_class = Class::from_text("is-active");
    Class title_class {};
    Class close_class = Class::from_text("delete");
    /// The caller's open state: the dialog shows while it holds true; the close button clears it.
    platform::reactive::Signal<bool> visible { false };
    /// "small", "medium", "large", "default" (or empty) or a CSS width.
    std::string size {};
    std::string title {};
    std::optional<EventHandler> on_close {};
    platform::reactive::Node children {};

    static ModalCardProps build(
        platform::reactive::Signal<bool> visible, std::string title, platform::reactive::Node children)
    {
        ModalCardProps props;
        props.visible = std::move(visible);
        props.title = std::move(title);
        props.children = std::move(children);
        return props;
    }
    bool operator==(ModalCardProps const&) const = default;
};
static_assert(platform::reactive::DerivableProps<ModalCardProps>);

/// The width of a modal card of `size`: 25rem, 50rem, 75rem for the three sizes, 40rem by default, else `size`.
std::string modal_width(std::string const& size);

/// A Bulma modal card, mounted whether open or not; its close button clears `visible`, then calls `on_close`.
platform::reactive::Node ModalCard(platform::reactive::Scope& scope, ModalCardProps const& props);

} // namespace tarn_ui::feedback
