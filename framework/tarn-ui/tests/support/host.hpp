#pragma once

#include "platform/reactive/event.hpp"
#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/reactive/signal.hpp"

#include <string>
#include <vector>

namespace tarn_ui::testing {

// Renders whatever node a signal holds, as a parent would: setting the signal hands the kit component inside it new
// props. `clicks` and `keydowns` count the events that reach the host's own element, so a test sees what bubbled up.
struct HostProps {
    platform::reactive::Signal<platform::reactive::Node> shown;
    platform::reactive::Signal<int> clicks { 0 };
    platform::reactive::Signal<int> keydowns { 0 };
    bool operator==(HostProps const&) const = default;
};

inline platform::reactive::Node Host(platform::reactive::Scope&, HostProps const& props)
{
    return platform::reactive::Element("main")
        .on(platform::reactive::EventType::Click,
            [clicks = props.clicks](
                platform::reactive::Event&) { clicks.update_silently([](int& count) { ++count; }); })
        .on(platform::reactive::EventType::KeyDown,
            [keydowns = props.keydowns](
                platform::reactive::Event&) { keydowns.update_silently([](int& count) { ++count; }); })
        .child(props.shown.read())
        .build();
}

} // namespace tarn_ui::testing
