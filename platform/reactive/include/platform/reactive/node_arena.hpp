#pragma once

#include "platform/reactive/block_pool.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace platform::reactive::detail {

/// Storage for the virtual nodes a runtime's renders make (their data, their control blocks and their attribute
/// lists): slots of one block pool per size, handed out in the order a render asks for them, so that a row's nodes lie
/// side by side beside the next row's and a teardown gives them back without the allocator's bins. The arena
/// belongs to the runtime's UI thread, which alone takes slots from it; a node may outlive its runtime, and may be
/// let go on any thread: a slot freed on another thread waits on a list of its own until the UI thread takes its
/// next slot. The arena goes once its runtime and every slot it gave are gone.
class NodeArena {
public:
    /// Sizes up to this come from the arena; larger ones from the allocator.
    static constexpr std::size_t largest = 512;
    static constexpr std::size_t step = 16;

    /// A new arena of the calling thread, held by the caller until `release()`.
    static NodeArena* make() { return new NodeArena(); }

    static bool fits(std::size_t bytes) { return bytes != 0 && bytes <= largest; }

    void* allocate(std::size_t bytes);
    void deallocate(void* slot);
    /// Lets go of the hold taken by `make()`, on the arena's own thread: the arena goes with its last slot.
    void release();

    /// The slots handed out and not yet given back (on its own thread, before `release()`).
    std::size_t live() const;
    bool owned_by_this_thread() const { return std::this_thread::get_id() == m_owner; }

private:
    NodeArena();
    ~NodeArena();
    NodeArena(NodeArena const&) = delete;
    NodeArena& operator=(NodeArena const&) = delete;

    // Gives the slots freed on other threads back to their pools. On the arena's thread, or under the lock once the
    // arena is released.
    void take_remote_frees();

    static constexpr std::size_t class_count = largest / step;

    std::thread::id m_owner;
    std::array<std::unique_ptr<BlockPool>, class_count> m_pools;
    // Slots out, those waiting on the other threads' list included. Until the arena is released, only its own
    // thread counts and touches the pools, without a lock; from then on, every thread under the lock.
    std::size_t m_out = 0;
    bool m_released = false;
    mutable std::mutex m_mutex;
    // Slots freed on other threads, each holding the next one's address.
    void* m_remote = nullptr;
    std::size_t m_remote_count = 0;
    std::atomic<bool> m_remote_waiting { false };
};

/// The arena of the render under way on this thread, if any.
NodeArena* current_node_arena();

/// Makes `arena` this thread's current arena for its lifetime (a render), then puts back the one before.
class NodeArenaScope {
public:
    explicit NodeArenaScope(NodeArena* arena);
    NodeArenaScope(NodeArenaScope const&) = delete;
    NodeArenaScope& operator=(NodeArenaScope const&) = delete;
    ~NodeArenaScope();

private:
    NodeArena* m_previous;
};

/// An allocator of a node arena, or of the plain allocator when it has none. One made without an arena takes the
/// render's current one; a copy made for a copied container takes the current one too, so that an arena is only ever
/// asked for slots on its own thread.
template<typename T> class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    ArenaAllocator()
        : m_arena(current_node_arena())
    {
    }
    explicit ArenaAllocator(NodeArena* arena)
        : m_arena(arena)
    {
    }
    template<typename U>
    ArenaAllocator(ArenaAllocator<U> const& other) // NOLINT(google-explicit-constructor): rebinding
        : m_arena(other.arena())
    {
    }

    T* allocate(std::size_t count)
    {
        auto const bytes = count * sizeof(T);
        if (m_arena && alignof(T) <= NodeArena::step && NodeArena::fits(bytes))
            return static_cast<T*>(m_arena->allocate(bytes));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* memory, std::size_t count)
    {
        if (m_arena && alignof(T) <= NodeArena::step && NodeArena::fits(count * sizeof(T))) {
            m_arena->deallocate(memory);
            return;
        }
        std::allocator<T>().deallocate(memory, count);
    }

    ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }
    NodeArena* arena() const { return m_arena; }
    template<typename U> bool operator==(ArenaAllocator<U> const& other) const { return m_arena == other.arena(); }

private:
    NodeArena* m_arena;
};

/// Node data made in the current render's arena (or by the allocator outside renders), shared as nodes are.
template<typename Data, typename... Arguments> std::shared_ptr<Data> make_node_data(Arguments&&... arguments)
{
    return std::allocate_shared<Data>(ArenaAllocator<Data>(), std::forward<Arguments>(arguments)...);
}

} // namespace platform::reactive::detail
