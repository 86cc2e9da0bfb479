#pragma once

#include "platform/reactive/block_pool.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

namespace platform::reactive::detail {

/// Storage for the virtual nodes a runtime's renders make (their data, their control blocks and their attribute
/// lists): slots of one block pool per size, handed out in the order a render asks for them, so that a row's nodes lie
/// side by side beside the next row's and a teardown gives them back without the allocator's bins. The arena
/// belongs to one thread, which alone takes slots from it: a runtime's UI thread, or the thread whose nodes made
/// outside renders it holds. A node may outlive its runtime, and may be let go on any thread: a slot freed on another
/// thread waits on a list of its own until the arena's thread takes its next slot. The arena goes once its holder and
/// every slot it gave are gone.
class NodeArena {
public:
    /// Sizes up to this come from the arena; larger ones from the allocator.
    static constexpr std::size_t largest = 512;
    static constexpr std::size_t step = 16;

    /// A new arena of the calling thread, held by the caller until `release()`. Each size keeps up to
    /// `churn.spare_blocks` empty blocks for the next nodes.
    static NodeArena* make(PoolChurn churn = default_churn);

    static bool fits(std::size_t bytes) { return bytes != 0 && bytes <= largest; }
    /// The arena that gave `slot`.
    static NodeArena& of(void* slot) { return *static_cast<NodeArena*>(BlockPool::owner_of_slot(slot)); }

    void* allocate(std::size_t bytes);
    void deallocate(void* slot);
    /// Lets go of the hold taken by `make()`, on the arena's own thread: the arena goes with its last slot.
    void release();

    /// The slots handed out and not yet given back (on its own thread, before `release()`).
    std::size_t live() const;
    bool owned_by_this_thread() const { return std::this_thread::get_id() == m_owner; }

private:
    // Empty blocks each size of a runtime's arena keeps for the next render (a list's rows rendered anew free and take
    // as many), and the last slots freed that it hands out first.
    static constexpr PoolChurn default_churn { .spare_blocks = 4, .recent_slots = 8 };

    explicit NodeArena(PoolChurn churn);
    ~NodeArena();
    NodeArena(NodeArena const&) = delete;
    NodeArena& operator=(NodeArena const&) = delete;

    // Gives the slots freed on other threads back to their pools. On the arena's thread, or under the lock once the
    // arena is released.
    void take_remote_frees();

    static constexpr std::size_t class_count = largest / step;

    std::thread::id m_owner;
    PoolChurn m_churn;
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

/// The arena of the render under way on this thread, else the thread's own (made at its first use, let go as the
/// thread ends), which holds the nodes made outside renders.
NodeArena& node_arena_here();

/// An allocator of node arenas, holding nothing: a slot comes from the arena of the render under way (else the
/// thread's own) and goes back to the arena its block names, on whatever thread. Sizes past the largest slot, and
/// alignments past a slot's, go to the plain allocator.
template<typename T> class ArenaAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    ArenaAllocator() = default;
    template<typename U> ArenaAllocator(ArenaAllocator<U> const&) // NOLINT(google-explicit-constructor): rebinding
    {
    }

    T* allocate(std::size_t count)
    {
        if (in_arena(count))
            return static_cast<T*>(node_arena_here().allocate(count * sizeof(T)));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* memory, std::size_t count)
    {
        if (in_arena(count)) {
            NodeArena::of(memory).deallocate(memory);
            return;
        }
        std::allocator<T>().deallocate(memory, count);
    }

    template<typename U> bool operator==(ArenaAllocator<U> const&) const { return true; }

private:
    static bool in_arena(std::size_t count)
    {
        return alignof(T) <= NodeArena::step && count <= NodeArena::largest / sizeof(T) && count != 0;
    }
};

/// Node data made in the current render's arena (or by the allocator outside renders), shared as nodes are.
template<typename Data, typename... Arguments> std::shared_ptr<Data> make_node_data(Arguments&&... arguments)
{
    return std::allocate_shared<Data>(ArenaAllocator<Data>(), std::forward<Arguments>(arguments)...);
}

} // namespace platform::reactive::detail
