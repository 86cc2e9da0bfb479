#pragma once

#include "platform/reactive/node.hpp"

#include <functional>
#include <optional>
#include <string>

namespace platform::reactive {

/// Shows `child` until a component below it fails to render (returns `Node::failure`, throws, or asks for its
/// state out of order); from then on it shows `fallback(message)` in the child's place, the failure is logged once
/// through the runtime's error log, and the rest of the page keeps working. A boundary whose fallback is missing
/// shows nothing.
struct ErrorBoundaryProps {
    Node child;
    std::function<Node(std::string const& message)> fallback;
};

Node ErrorBoundary(Scope& scope, ErrorBoundaryProps const& props);

/// `component(ErrorBoundary, ...)` around `child`.
Node error_boundary(Node child, std::function<Node(std::string const& message)> fallback,
    std::optional<std::string> key = std::nullopt);

} // namespace platform::reactive
