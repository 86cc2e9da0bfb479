#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Under the address sanitizer, slots not handed out are poisoned, so that a use of a node after it was freed is still
// caught although the pool, not the allocator, holds its memory.
#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_REACTIVE_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_REACTIVE_POOL_POISONS 1
#endif
#endif
#if defined(PLATFORM_REACTIVE_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace platform::reactive::detail {

/// For a block pool whose objects come and go by the thousand (a list's rows rendered anew): up to `spare_blocks`
/// blocks that empty are kept for the next ones instead of given back, and the last slots freed (up to
/// `recent_slots`) are handed out again first, while they are still in the caches.
struct PoolChurn {
    std::size_t spare_blocks = 0;
    std::size_t recent_slots = 0;
};

/// Storage for objects of one size, in blocks of 32 KiB: slots are handed out in the order they are asked for, so that
/// the mounted nodes of a build lie side by side in the order the build made them, with no allocator header between
/// them. A freed slot goes back to its block and is handed out again before a fresh one; a block whose objects are
/// all gone is given back to the allocator (except the block being filled, and the spare blocks a pool for churn
/// keeps). Used on one thread.
class BlockPool {
public:
    static constexpr std::size_t block_bytes = std::size_t { 32 } * 1024;

    static constexpr std::size_t max_recent_slots = 16;
    /// How many slots ahead of a freed one its block is fetched.
    static constexpr std::size_t prefetch_slots = 16;

    /// Slots of `object_size` bytes at least, each aligned to `alignment` (at least a pointer's: a free slot holds
    /// one). `owner` is what the pool serves, found again from any of its slots by `owner_of_slot`.
    BlockPool(std::size_t object_size, std::size_t alignment, PoolChurn churn = {}, void* owner = nullptr)
        : m_owner(owner)
        , m_alignment(alignment < alignof(void*) ? alignof(void*) : alignment)
        , m_slot_bytes(round_up(object_size < sizeof(void*) ? sizeof(void*) : object_size, m_alignment))
        , m_spare_limit(churn.spare_blocks)
        , m_recent_limit(churn.recent_slots < max_recent_slots ? churn.recent_slots : max_recent_slots)
    {
        assert((m_alignment & (m_alignment - 1)) == 0 && m_alignment <= alignof(std::max_align_t)
            && "an alignment the blocks give");
        assert(m_slot_bytes <= block_bytes / 4 && "several objects fit a block");
    }
    BlockPool(BlockPool const&) = delete;
    BlockPool& operator=(BlockPool const&) = delete;
    ~BlockPool()
    {
        assert(m_live == 0 && "every object is gone before its pool");
        while (m_recent_count != 0)
            give_back(m_recent[--m_recent_count]);
        while (m_blocks)
            release(m_blocks);
        while (m_spare) {
            auto* block = std::exchange(m_spare, m_spare->next);
            free_block(block);
        }
    }

    void* allocate()
    {
        if (m_recent_count != 0) {
            void* slot = m_recent[--m_recent_count];
            ++m_live;
            unpoison(slot, m_slot_bytes);
            return slot;
        }
        if (!m_current || !has_room(*m_current))
            m_current = m_partial ? take_partial() : add_block();
        auto& block = *m_current;
        void* slot = nullptr;
        if (block.free) {
            slot = block.free;
            block.free = *static_cast<void**>(slot);
        } else {
            slot = reinterpret_cast<std::byte*>(&block) + first_slot_offset() + block.bumped * m_slot_bytes;
            ++block.bumped;
        }
        ++block.live;
        ++m_live;
        unpoison(slot, m_slot_bytes);
        return slot;
    }

    void deallocate(void* slot)
    {
        prefetch_ahead_of(slot);
        --m_live;
        if (m_recent_count < m_recent_limit) {
            poison(slot, m_slot_bytes);
            m_recent[m_recent_count++] = slot;
            return;
        }
        give_back(slot);
    }

    /// The pool whose block holds `slot`.
    static BlockPool& owner_of(void* slot) { return *block_of(slot).pool; }
    /// The owner given to the pool whose block holds `slot`.
    static void* owner_of_slot(void* slot) { return block_of(slot).pool->m_owner; }

    std::size_t live() const { return m_live; }
    /// Blocks that hold objects or are being filled; apart from them, the empty ones kept.
    std::size_t block_count() const { return m_block_count; }
    std::size_t spare_count() const { return m_spare_count; }
    std::size_t slots_per_block() const { return (block_bytes - first_slot_offset()) / m_slot_bytes; }

private:
    struct Block;

    // Returns a slot to its block.
    void give_back(void* slot)
    {
        auto& block = block_of(slot);
        poison(slot, m_slot_bytes);
        // The first word of a free slot links to the next free one.
        unpoison(slot, sizeof(void*));
        *static_cast<void**>(slot) = block.free;
        block.free = slot;
        --block.live;
        if (&block == m_current)
            return;
        if (block.live == 0) {
            if (block.partial)
                unlink_partial(block);
            if (m_spare_count < m_spare_limit)
                keep_spare(&block);
            else
                release(&block);
            return;
        }
        if (!block.partial) {
            block.partial = true;
            block.partial_next = m_partial;
            block.partial_previous = nullptr;
            if (m_partial)
                m_partial->partial_previous = &block;
            m_partial = &block;
        }
    }

    struct Block {
        BlockPool* pool = nullptr;
        // Freed slots, each holding the next one's address.
        void* free = nullptr;
        std::size_t live = 0;
        // Slots handed out fresh so far, from the block's start.
        std::size_t bumped = 0;
        Block* previous = nullptr;
        Block* next = nullptr;
        // On the list of blocks with free slots (never the block being filled).
        bool partial = false;
        Block* partial_previous = nullptr;
        Block* partial_next = nullptr;
    };

    static constexpr std::size_t round_up(std::size_t bytes, std::size_t alignment)
    {
        return (bytes + alignment - 1) / alignment * alignment;
    }
    static constexpr std::size_t first_slot_offset() { return round_up(sizeof(Block), alignof(std::max_align_t)); }

    static Block& block_of(void* slot)
    {
        auto const address = reinterpret_cast<std::uintptr_t>(slot);
        return *reinterpret_cast<Block*>(address & ~std::uintptr_t { block_bytes - 1 });
    }

    // A teardown frees the slots of a block in the order they were handed out, each one's object read first, in
    // memory a large build last touched long ago: the slot some way ahead in the block is fetched as this one goes.
    void prefetch_ahead_of(void* slot) const
    {
        auto const address = reinterpret_cast<std::uintptr_t>(slot);
        auto const ahead = address + prefetch_slots * m_slot_bytes;
        if ((ahead ^ address) >= block_bytes)
            return;
        for (std::size_t line = 0; line < m_slot_bytes; line += 64)
            __builtin_prefetch(reinterpret_cast<void const*>(ahead + line), 1);
    }

    static void poison([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes)
    {
#if defined(PLATFORM_REACTIVE_POOL_POISONS)
        __asan_poison_memory_region(memory, bytes);
#endif
    }
    static void unpoison([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes)
    {
#if defined(PLATFORM_REACTIVE_POOL_POISONS)
        __asan_unpoison_memory_region(memory, bytes);
#endif
    }

    bool has_room(Block const& block) const
    {
        return block.free || block.bumped < slots_per_block();
    }

    Block* add_block()
    {
        Block* block = nullptr;
        if (m_spare) {
            block = std::exchange(m_spare, m_spare->next);
            --m_spare_count;
        } else {
            void* memory = ::operator new (block_bytes, std::align_val_t { block_bytes });
            block = new (memory) Block {};
            poison(reinterpret_cast<std::byte*>(memory) + first_slot_offset(), block_bytes - first_slot_offset());
            block->pool = this;
        }
        block->previous = nullptr;
        block->next = m_blocks;
        if (m_blocks)
            m_blocks->previous = block;
        m_blocks = block;
        ++m_block_count;
        return block;
    }

    Block* take_partial()
    {
        auto* block = m_partial;
        unlink_partial(*block);
        return block;
    }

    void unlink_partial(Block& block)
    {
        if (block.partial_previous)
            block.partial_previous->partial_next = block.partial_next;
        else
            m_partial = block.partial_next;
        if (block.partial_next)
            block.partial_next->partial_previous = block.partial_previous;
        block.partial = false;
        block.partial_previous = nullptr;
        block.partial_next = nullptr;
    }

    void unlink(Block* block)
    {
        if (block->previous)
            block->previous->next = block->next;
        else
            m_blocks = block->next;
        if (block->next)
            block->next->previous = block->previous;
        if (block == m_current)
            m_current = nullptr;
        --m_block_count;
    }

    void release(Block* block)
    {
        unlink(block);
        free_block(block);
    }

    static void free_block(Block* block)
    {
        block->~Block();
        unpoison(block, block_bytes);
        ::operator delete (block, std::align_val_t { block_bytes });
    }

    // An empty block kept to be filled again from its start, its slots poisoned until then.
    void keep_spare(Block* block)
    {
        unlink(block);
        block->free = nullptr;
        block->bumped = 0;
        block->previous = nullptr;
        block->next = std::exchange(m_spare, block);
        poison(reinterpret_cast<std::byte*>(block) + first_slot_offset(), block_bytes - first_slot_offset());
        ++m_spare_count;
    }

    void* m_owner;
    std::size_t m_alignment;
    std::size_t m_slot_bytes;
    std::size_t m_spare_limit;
    std::size_t m_recent_limit;
    // The last slots freed, handed out again first (the last one first).
    void* m_recent[max_recent_slots] = {};
    std::size_t m_recent_count = 0;
    Block* m_spare = nullptr;
    std::size_t m_spare_count = 0;
    Block* m_blocks = nullptr;
    Block* m_current = nullptr;
    Block* m_partial = nullptr;
    std::size_t m_live = 0;
    std::size_t m_block_count = 0;
};

} // namespace platform::reactive::detail
