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
#include <utility>
#include <vector>

namespace platform::reactive::detail {

/// One attribute as the page holds it: views into the attribute of the element's node that gave it, which the
/// mounted element keeps (no copy of each name and value per mounted element).
struct ResolvedAttribute {
    std::string_view name;
    AttributeNamespace const* attribute_namespace = nullptr;
    // A text value, or a number's; a flag that is set reads as the empty text.
    std::string_view text;
    std::optional<std::int64_t> number;

    AttributeNamespace const& namespace_uri() const { return *attribute_namespace; }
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

struct LiveNode;

/// A mounted node's children, in order. Most nodes hold one child or two (a component its rendered node, an element
/// its text), which sit in place of the pointer to an array: only a node with more children allocates.
class ChildList {
public:
    using Child = std::unique_ptr<LiveNode>;

    ChildList() = default;
    ChildList(ChildList const&) = delete;
    ChildList& operator=(ChildList const&) = delete;
    ~ChildList();
    /// Takes the children of `children`, in their order.
    ChildList& operator=(std::vector<Child>&& children);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Child* begin() { return data(); }
    Child* end() { return data() + m_size; }
    Child const* begin() const { return data(); }
    Child const* end() const { return data() + m_size; }
    Child& operator[](std::size_t index)
    {
        assert(index < m_size);
        return data()[index];
    }
    Child const& operator[](std::size_t index) const
    {
        assert(index < m_size);
        return data()[index];
    }
    Child& front() { return (*this)[0]; }
    Child const& front() const { return (*this)[0]; }
    Child& back() { return (*this)[m_size - 1]; }

    void reserve(std::size_t capacity);
    void push_back(Child child);
    void pop_back();
    /// Destroys the children, first to last (the array stays for new ones).
    void clear();

private:
    static constexpr std::uint32_t inline_capacity = 2;

    bool on_heap() const { return m_capacity > inline_capacity; }
    Child* data() { return on_heap() ? m_heap : std::launder(reinterpret_cast<Child*>(m_inline)); }
    Child const* data() const { return on_heap() ? m_heap : std::launder(reinterpret_cast<Child const*>(m_inline)); }

    union {
        Child* m_heap;
        alignas(Child) std::byte m_inline[inline_capacity * sizeof(Child)];
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = inline_capacity;
};

/// Gives a pooled component instance back to the runtime's pool that holds it.
struct PooledScopeDelete {
    void operator()(Scope* scope) const
    {
        scope->~Scope();
        BlockPool::owner_of(scope).deallocate(scope);
    }
};

/// A node of the mounted tree: what the page shows for one virtual node. What was last sent for an element (its
/// attributes, styles, listened events and inner markup) is what its node gives, worked out again when needed.
struct LiveNode {
    NodeKind kind = NodeKind::Placeholder;
    // Where the node stands among its parent's children, kept by the parent's child list.
    std::uint32_t place = 0;
    Node node;
    // The instance whose render made this node is the nearest component above it (`instance_above`).
    LiveNode* parent = nullptr;
    // A node of the page has an id and a component an instance, never both: the one word holds either.
    union {
        // The page's id of an element, text or placeholder; 0 for fragments.
        std::uint64_t id = 0;
        // A component's instance, made in the runtime's pool, which the node gives back to it.
        Scope* instance;
    };
    ChildList children;

    /// The instance of a component node; none for other kinds.
    Scope* scope() const { return kind == NodeKind::Component ? instance : nullptr; }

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
        if (kind == NodeKind::Component && instance)
            PooledScopeDelete()(std::exchange(instance, nullptr));
    }
};

/// The component instance whose render made the children of `live`: its own, for a component node, else that of the
/// nearest component above it; none above the root.
inline Scope* instance_above(LiveNode const& live)
{
    for (auto const* node = &live; node; node = node->parent) {
        if (auto* instance = node->scope())
            return instance;
    }
    return nullptr;
}

inline std::uint64_t PageIdOf::id(LiveNode const& node)
{
    return node.id;
}

inline std::uint64_t InstanceIdOf::id(LiveNode const& node)
{
    return node.scope()->id();
}

inline ChildList::~ChildList()
{
    clear();
    if (on_heap())
        std::allocator<Child>().deallocate(m_heap, m_capacity);
}

inline ChildList& ChildList::operator=(std::vector<Child>&& children)
{
    clear();
    reserve(children.size());
    for (auto& child : children)
        push_back(std::move(child));
    return *this;
}

inline void ChildList::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    std::allocator<Child> allocator;
    Child* moved = allocator.allocate(capacity);
    Child* current = data();
    for (std::uint32_t i = 0; i < m_size; ++i) {
        new (moved + i) Child(std::move(current[i]));
        current[i].~Child();
    }
    if (on_heap())
        allocator.deallocate(m_heap, m_capacity);
    m_heap = moved;
    m_capacity = static_cast<std::uint32_t>(capacity);
}

inline void ChildList::push_back(Child child)
{
    if (m_size == m_capacity)
        reserve(std::size_t { m_capacity } * 2);
    child->place = m_size;
    new (data() + m_size) Child(std::move(child));
    ++m_size;
}

inline void ChildList::pop_back()
{
    assert(m_size > 0);
    --m_size;
    data()[m_size].~Child();
}

inline void ChildList::clear()
{
    // First to last, the order a build made them in: a long list's rows then go as their nodes lie in the pools'
    // blocks, one address after another, which the memory fetches ahead of the teardown.
    Child* children = data();
    for (std::uint32_t i = 0; i < m_size; ++i)
        children[i].~Child();
    m_size = 0;
}

} // namespace platform::reactive::detail
