#pragma once

#include "platform/reactive/block_pool.hpp"
#include "platform/reactive/node.hpp"
#include "platform/reactive/scope.hpp"

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::reactive::detail {

/// One attribute as the page holds it: views into the attribute of the element's node that gave it, which the
/// mounted element keeps (no copy of each name and value per mounted element).
struct ResolvedAttribute {
    std::string_view name;
    std::optional<std::string> const* attribute_namespace = nullptr;
    // A text value, or a number's; a flag that is set reads as the empty text.
    std::string_view text;
    std::optional<std::int64_t> number;

    std::optional<std::string> const& namespace_uri() const { return *attribute_namespace; }
    bool same_name(ResolvedAttribute const& other) const
    {
        return name == other.name && namespace_uri() == other.namespace_uri();
    }
    /// Calls `use` with the value's text.
    template<typename Use> void with_value(Use&& use) const
    {
        if (!number) {
            use(text);
            return;
        }
        char digits[24];
        auto const end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
        use(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    /// Whether both values read as the same text (the number 5 as "5").
    bool same_value(ResolvedAttribute const& other) const
    {
        if (!number && !other.number)
            return text == other.text;
        bool same = false;
        with_value(
            [&](std::string_view mine) { other.with_value([&](std::string_view theirs) { same = mine == theirs; }); });
        return same;
    }
};

struct ListenedEvent {
    EventType type;
    bool prevent_default = false;
    // Chord texts (sorted, unique) whose default the page prevents, for key-down.
    std::vector<std::string> prevented_keys;

    bool operator==(ListenedEvent const&) const = default;
};

/// A node of the mounted tree: what the page shows for one virtual node. What was last sent for an element (its
/// attributes, styles, listened events and inner markup) is what its node gives, worked out again when needed.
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

    LiveNode() = default;
    // Made in the runtime's pool (`new (pool) LiveNode()`), and given back to the pool that holds it.
    static void* operator new(std::size_t size, BlockPool& pool)
    {
        assert(size <= sizeof(LiveNode) && "the pool's slots hold a mounted node");
        (void)size;
        return pool.allocate();
    }
    static void operator delete(void* slot, BlockPool& pool) { pool.deallocate(slot); }
    static void operator delete(void* slot) { BlockPool::owner_of(slot).deallocate(slot); }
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
