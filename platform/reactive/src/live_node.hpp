#pragma once

#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::reactive::detail {

struct ResolvedAttribute {
    std::string name;
    std::optional<std::string> attribute_namespace;
    std::string value;
};

struct ListenedEvent {
    EventType type;
    bool prevent_default = false;
    // Chord texts (sorted, unique) whose default the page prevents, for key-down.
    std::vector<std::string> prevented_keys;

    bool operator==(ListenedEvent const&) const = default;
};

/// A node of the mounted tree: what the page shows for one virtual node, with the state last sent for it (an
/// element's inner markup is its node's).
struct LiveNode {
    NodeKind kind = NodeKind::Placeholder;
    Node node;
    LiveNode* parent = nullptr;
    // The component instance whose render made this node (the parent instance, for a component node).
    Scope* owner = nullptr;
    // The page's id of an element, text or placeholder; 0 for fragments and components.
    std::uint64_t id = 0;
    std::vector<std::unique_ptr<LiveNode>> children;
    std::unique_ptr<Scope> scope;
    std::vector<ResolvedAttribute> attributes;
    std::vector<StyleDeclaration> styles;
    std::vector<ListenedEvent> listened;
    // The last input event of this element that the runtime has handled.
    std::uint64_t input_sequence = 0;

    LiveNode() = default;
    LiveNode(LiveNode const&) = delete;
    LiveNode& operator=(LiveNode const&) = delete;
    ~LiveNode()
    {
        // Children go first: their instances may still use contexts and state of this one.
        children.clear();
        scope.reset();
    }
};

} // namespace platform::reactive::detail
