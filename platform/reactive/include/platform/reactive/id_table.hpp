#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace platform::reactive::detail {

/// The runtime's index from an id (a page element's, a component instance's) to its mounted node: one open-addressed
/// array of slots, found by linear probing, so that a node costs no allocation of its own and a lookup touches one
/// cache line or two. Erasing shifts the following slots back instead of leaving tombstones. Ids are any value
/// but the largest one, which marks a free slot.
template<typename T> class IdTable {
public:
    /// The node under `id`, or null.
    T* find(std::uint64_t id) const
    {
        if (m_slots.empty())
            return nullptr;
        for (auto index = home(id);; index = next(index)) {
            auto const& slot = m_slots[index];
            if (slot.id == id)
                return slot.node;
            if (slot.id == free_id)
                return nullptr;
        }
    }

    bool contains(std::uint64_t id) const { return find(id) != nullptr; }

    /// Sets the node under `id` (replacing any).
    void set(std::uint64_t id, T* node)
    {
        assert(id != free_id && node && "an id and a node to keep under it");
        if ((m_size + 1) * 4 > m_slots.size() * 3)
            grow();
        for (auto index = home(id);; index = next(index)) {
            auto& slot = m_slots[index];
            if (slot.id == id) {
                slot.node = node;
                return;
            }
            if (slot.id == free_id) {
                slot = { id, node };
                ++m_size;
                return;
            }
        }
    }

    void erase(std::uint64_t id)
    {
        if (m_slots.empty())
            return;
        auto index = home(id);
        while (m_slots[index].id != id) {
            if (m_slots[index].id == free_id)
                return;
            index = next(index);
        }
        // Each later slot of the run moves into the hole unless its home lies cyclically after the hole and up to it.
        auto hole = index;
        for (auto probe = next(hole); m_slots[probe].id != free_id; probe = next(probe)) {
            auto const wanted = home(m_slots[probe].id);
            bool const stays = hole <= probe ? (hole < wanted && wanted <= probe) : (hole < wanted || wanted <= probe);
            if (stays)
                continue;
            m_slots[hole] = m_slots[probe];
            hole = probe;
        }
        m_slots[hole] = {};
        --m_size;
    }

    std::size_t size() const { return m_size; }

    /// Makes room for `count` ids in all, so that reaching that many moves the slots once instead of at every
    /// doubling.
    void reserve(std::size_t count)
    {
        std::size_t capacity = m_slots.empty() ? 64 : m_slots.size();
        while (count * 4 > capacity * 3)
            capacity *= 2;
        if (capacity > m_slots.size())
            rehash(capacity);
    }

private:
    static constexpr std::uint64_t free_id = std::numeric_limits<std::uint64_t>::max();

    struct Slot {
        std::uint64_t id = free_id;
        T* node = nullptr;
    };

    // The runtime's ids come in order. Runs of eight consecutive ids keep their order in eight neighbouring slots
    // (a build that makes ids one after another writes one cache line or two per run, not a line per id), and
    // Fibonacci hashing of the run's number spreads the runs over the whole array, so that ids past the array's
    // size never pile onto the runs of earlier ones.
    static constexpr std::uint64_t run_length = 8;
    std::size_t home(std::uint64_t id) const
    {
        auto const run = static_cast<std::size_t>(((id / run_length) * 0x9E3779B97F4A7C15ull) >> m_shift);
        return (run & ~std::size_t { run_length - 1 }) | static_cast<std::size_t>(id % run_length);
    }
    std::size_t next(std::size_t index) const { return (index + 1) & (m_slots.size() - 1); }

    void grow() { rehash(m_slots.empty() ? 64 : m_slots.size() * 2); }

    void rehash(std::size_t capacity)
    {
        auto old = std::move(m_slots);
        m_slots.assign(capacity, Slot {});
        int capacity_bits = 0;
        while ((std::size_t { 1 } << capacity_bits) < capacity)
            ++capacity_bits;
        m_shift = 64 - capacity_bits;
        m_size = 0;
        for (auto const& slot : old) {
            if (slot.id != free_id)
                set(slot.id, slot.node);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    int m_shift = 64;
};

} // namespace platform::reactive::detail
