#pragma once

#include "platform/reactive/runtime.hpp"
#include "platform/reactive/scope.hpp"
#include "platform/reactive/signal.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace platform::reactive {

/// The current route and its history. Copies are handles on one history; reading the current route subscribes
/// the reader, so a push or a step back renders the route's readers again.
template<typename Route> class Router {
public:
    explicit Router(Route initial)
        : m_history(std::vector<Route> { std::move(initial) })
    {
    }

    /// The current route, subscribing the reader.
    Route const& current() const { return m_history.read().back(); }
    Route const& peek() const { return m_history.peek().back(); }
    bool can_go_back() const { return m_history.peek().size() > 1; }

    void push(Route route) const
    {
        m_history.update([&](std::vector<Route>& history) { history.push_back(std::move(route)); });
    }
    /// Shows `route`: pushes it, unless it is the current route already (then nothing changes).
    void show(Route route) const
    {
        if (peek() == route)
            return;
        push(std::move(route));
    }
    /// Steps back in the history; false (and nothing changes) at its first entry.
    bool back() const
    {
        if (!can_go_back())
            return false;
        m_history.update([](std::vector<Route>& history) { history.pop_back(); });
        return true;
    }

    bool operator==(Router const& other) const { return m_history == other.m_history; }

private:
    Signal<std::vector<Route>> m_history;
};

/// Provides the router of `Route` to the components below `scope`, made at the first render from the location the
/// page reported: `parse(path)` gives an optional route (a route table with a catch-all accepts every path that
/// begins with "/"); a location that does not parse starts at `fallback`.
template<typename Route, typename Parse> Router<Route> use_router(Scope& scope, Parse parse, Route fallback)
{
    return scope.use_context_provider([&] {
        std::optional<Route> parsed = parse(scope.runtime().location());
        return Router<Route>(parsed ? std::move(*parsed) : std::move(fallback));
    });
}

} // namespace platform::reactive
