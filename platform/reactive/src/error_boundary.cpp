/*
 * Shows a child until the signal registered as the scope's boundary holds a failure message, then
 * shows what the fallback makes of it.
 */
#include "platform/reactive/error_boundary.hpp"

#include "platform/reactive/scope.hpp"

namespace platform::reactive {

Node ErrorBoundary(Scope& scope, ErrorBoundaryProps const& props)
{
    auto failure = scope.use_signal(std::optional<std::string>());
    scope.set_boundary(failure);
    auto const& message = failure.read();
    if (!message)
        return props.child;
    // Calling an empty std::function would throw, so a missing fallback gives an empty node.
    return props.fallback ? props.fallback(*message) : Node();
}

Node error_boundary(
    Node child, std::function<Node(std::string const& message)> fallback, std::optional<std::string> key)
{
    return component(ErrorBoundary, ErrorBoundaryProps { std::move(child), std::move(fallback) }, std::move(key));
}

} // namespace platform::reactive
