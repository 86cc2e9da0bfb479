/*
 * Hands out node memory from pools by size, each arena owned by one thread. Allocation follows the
 * innermost `NodeArenaScope`, or the thread's own arena when none is set. Slots may be freed on
 * any thread: the owner returns them directly, others queue them under the mutex until the owner
 * collects them. A released arena lives on until its last slot comes back, and then deletes
 * itself.
 */
#include "platform/reactive/node_arena.hpp"

#include <cassert>
#include <utility>

namespace platform::reactive::detail {

namespace {
    thread_local NodeArena* t_current_arena = nullptr;

    // The arena of the nodes a thread makes outside renders: it keeps no empty block past the one it fills, since
    // those nodes come and go seldom.
    constexpr PoolChurn thread_churn { .spare_blocks = 0, .recent_slots = 8 };

    struct ThreadArena {
        ThreadArena() = default;
        ThreadArena(ThreadArena const&) = delete;
        ThreadArena& operator=(ThreadArena const&) = delete;
        // Nodes may outlive the thread that made them, so the arena is released here rather than
        // deleted.
        ~ThreadArena()
        {
            if (arena)
                std::exchange(arena, nullptr)->release();
        }
        NodeArena* arena = nullptr;
    };

    thread_local ThreadArena t_thread_arena;
} // namespace

NodeArena* current_node_arena()
{
    return t_current_arena;
}

NodeArena& node_arena_here()
{
    if (t_current_arena)
        return *t_current_arena;
    auto& own = t_thread_arena.arena;
    if (!own)
        own = NodeArena::make(thread_churn);
    return *own;
}

NodeArenaScope::NodeArenaScope(NodeArena* arena)
    : m_previous(std::exchange(t_current_arena, arena))
{
    assert((!arena || arena->owned_by_this_thread()) && "an arena serves renders on its own thread");
}

NodeArenaScope::~NodeArenaScope()
{
    t_current_arena = m_previous;
}

NodeArena* NodeArena::make(PoolChurn churn)
{
    return new NodeArena(churn);
}

NodeArena::NodeArena(PoolChurn churn)
    : m_owner(std::this_thread::get_id())
    , m_churn(churn)
{
}

NodeArena::~NodeArena() = default;

void* NodeArena::allocate(std::size_t bytes)
{
    assert(owned_by_this_thread() && !m_released && fits(bytes) && "slots are taken on the arena's own thread");
    // The flag spares the usual allocation a lock.
    if (m_remote_waiting.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_mutex);
        take_remote_frees();
    }
    // Rounds up to whole steps: if `step` were 16, sizes 17 to 32 would share class 1 and its
    // 32-byte slots.
    auto const size_class = (bytes - 1) / step;
    auto& pool = m_pools[size_class];
    if (!pool)
        pool = std::make_unique<BlockPool>((size_class + 1) * step, step, m_churn, this);
    ++m_out;
    return pool->allocate();
}

void NodeArena::deallocate(void* slot)
{
    // The arena's own thread, while the runtime holds the arena: no lock.
    if (owned_by_this_thread() && !m_released) {
        BlockPool::owner_of(slot).deallocate(slot);
        --m_out;
        return;
    }
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_released) {
            BlockPool::owner_of(slot).deallocate(slot);
            last = --m_out == 0;
        } else {
            *static_cast<void**>(slot) = m_remote;
            // The freed slot's own first bytes hold the link to the next, so queuing needs no
            // memory. `m_out` still counts the slot until the owner takes it.
            m_remote = slot;
            ++m_remote_count;
            m_remote_waiting.store(true, std::memory_order_release);
        }
    }
    // Deleted only after the lock is gone, because the mutex is a member.
    if (last)
        delete this;
}

void NodeArena::release()
{
    assert(owned_by_this_thread() && "the runtime lets go of its arena on its own thread");
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        // Collected first to make `m_out` exact: 5 out with 2 queued leaves 3, and the third later
        // return deletes the arena.
        take_remote_frees();
        m_released = true;
        last = m_out == 0;
    }
    if (last)
        delete this;
}

std::size_t NodeArena::live() const
{
    std::lock_guard lock(m_mutex);
    return m_out - m_remote_count;
}

// The caller holds `m_mutex`.
void NodeArena::take_remote_frees()
{
    void* slots = std::exchange(m_remote, nullptr);
    m_out -= std::exchange(m_remote_count, 0);
    m_remote_waiting.store(false, std::memory_order_relaxed);
    while (slots) {
        // Read before the slot is given back, since the link lives inside it.
        void* next = *static_cast<void**>(slots);
        BlockPool::owner_of(slots).deallocate(slots);
        slots = next;
    }
}

} // namespace platform::reactive::detail
