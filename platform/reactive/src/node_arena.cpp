#include "platform/reactive/node_arena.hpp"

#include <cassert>
#include <utility>

namespace platform::reactive::detail {

namespace {
    thread_local NodeArena* t_current_arena = nullptr;
}

NodeArena* current_node_arena()
{
    return t_current_arena;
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

NodeArena::NodeArena()
    : m_owner(std::this_thread::get_id())
{
}

NodeArena::~NodeArena()
{
    // Every hold is gone: the slots still waiting on the other threads' list are the last ones.
    take_remote_frees();
}

void* NodeArena::allocate(std::size_t bytes)
{
    assert(owned_by_this_thread() && fits(bytes) && "slots are taken on the arena's own thread");
    if (m_remote_waiting.load(std::memory_order_acquire))
        take_remote_frees();
    auto& pool = m_pools[(bytes - 1) / step];
    if (!pool)
        pool = std::make_unique<BlockPool>(((bytes - 1) / step + 1) * step, step);
    m_holds.fetch_add(1, std::memory_order_relaxed);
    return pool->allocate();
}

void NodeArena::deallocate(void* slot)
{
    if (owned_by_this_thread()) {
        BlockPool::owner_of(slot).deallocate(slot);
    } else {
        std::lock_guard lock(m_remote_mutex);
        *static_cast<void**>(slot) = m_remote;
        m_remote = slot;
        m_remote_waiting.store(true, std::memory_order_release);
    }
    // Last: the arena may go with this hold.
    drop_hold();
}

void NodeArena::drop_hold()
{
    if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void NodeArena::take_remote_frees()
{
    void* slots = nullptr;
    {
        std::lock_guard lock(m_remote_mutex);
        slots = std::exchange(m_remote, nullptr);
        m_remote_waiting.store(false, std::memory_order_relaxed);
    }
    while (slots) {
        void* next = *static_cast<void**>(slots);
        BlockPool::owner_of(slots).deallocate(slots);
        slots = next;
    }
}

} // namespace platform::reactive::detail
