#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::reactive::detail {

/// The runtime's index from an id (a page element's, a component instance's) to its mounted node: one open-addressed
/// array of slots, found by linear probing, so that a node costs no allocation of its own and a lookup touches one
/// cache line or two. A slot is the node's pointer alone: `IdOf::id(node)` reads a node's id from the node, so every
/// node in the table must be alive while it is in it. Erasing shifts the following slots back instead of leaving
/// tombstones.
template<typename T, typename IdOf> class IdTable {
public:
    /// The node under `id`, or null.
    T* find(std::uint64_t id) const
    {
        if (m_slots.empty())
            return nullptr;
        for (auto index = home(id);; index = next(index)) {
            T* node = m_slots[index];
            if (!node || IdOf::id(*node) == id)
                return node;
        }
    }

    bool contains(std::uint64_t id) const { return find(id) != nullptr; }

    /// Keeps `node` under its id (replacing any node under that id).
    void set(T* node)
    {
        assert(node && "a node to keep");
        if ((m_size + 1) * 4 > m_slots.size() * 3)
            grow();
        auto const id = IdOf::id(*node);
        // Ids come in order: the next run's slots, a line elsewhere in the array, are fetched while this run fills,
        // instead of stalling the set that first reaches them (a long list's first build sets one a few rows on).
        __builtin_prefetch(&m_slots[home(id + run_length)], 1);
        place(node, id);
    }

    /// Keeps `node` under an id the table does not hold: the probe looks for an empty slot only, without reading the
    /// nodes of the slots it passes (each a line elsewhere, in a tree much larger than the caches).
    void add(T* node)
    {
        assert(node && !contains(IdOf::id(*node)) && "a node under a new id");
        if ((m_size + 1) * 4 > m_slots.size() * 3)
            grow();
        auto const id = IdOf::id(*node);
        __builtin_prefetch(&m_slots[home(id + run_length)], 1);
        auto index = home(id);
        while (m_slots[index])
            index = next(index);
        m_slots[index] = node;
        ++m_size;
    }

    void erase(std::uint64_t id)
    {
        if (m_slots.empty())
            return;
        auto index = home(id);
        for (;; index = next(index)) {
            if (!m_slots[index])
                return;
            if (IdOf::id(*m_slots[index]) == id)
                break;
        }
        // Each later slot of the run moves into the hole unless its home lies cyclically after the hole and up to it.
        auto hole = index;
        for (auto probe = next(hole); m_slots[probe]; probe = next(probe)) {
            auto const wanted = home(IdOf::id(*m_slots[probe]));
            bool const stays = hole <= probe ? (hole < wanted && wanted <= probe) : (hole < wanted || wanted <= probe);
            if (stays)
                continue;
            m_slots[hole] = m_slots[probe];
            hole = probe;
        }
        m_slots[hole] = nullptr;
        --m_size;
    }

    std::size_t size() const { return m_size; }

    /// Forgets every node (the slots stay for new ones).
    void clear()
    {
        std::fill(m_slots.begin(), m_slots.end(), nullptr);
        m_size = 0;
    }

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
    // The runtime's ids come in order. Runs of eight consecutive ids keep their order in eight neighbouring slots
    // (a build that makes ids one after another writes one cache line per run, not a line per id), and Fibonacci
    // hashing of the run's number spreads the runs over the whole array, so that ids past the array's size never
    // pile onto the runs of earlier ones.
    static constexpr std::uint64_t run_length = 8;
    std::size_t home(std::uint64_t id) const
    {
        auto const run = static_cast<std::size_t>(((id / run_length) * 0x9E3779B97F4A7C15ull) >> m_shift);
        return (run & ~std::size_t { run_length - 1 }) | static_cast<std::size_t>(id % run_length);
    }
    std::size_t next(std::size_t index) const { return (index + 1) & (m_slots.size() - 1); }

    void place(T* node) { place(node, IdOf::id(*node)); }
    void place(T* node, std::uint64_t id)
    {
        for (auto index = home(id);; index = next(index)) {
            auto& slot = m_slots[index];
            if (!slot) {
                slot = node;
                ++m_size;
                return;
            }
            if (IdOf::id(*slot) == id) {
                slot = node;
                return;
            }
        }
    }

    void grow() { rehash(m_slots.empty() ? 64 : m_slots.size() * 2); }

    void rehash(std::size_t capacity)
    {
        auto old = std::move(m_slots);
        m_slots.assign(capacity, nullptr);
        int capacity_bits = 0;
        while ((std::size_t { 1 } << capacity_bits) < capacity)
            ++capacity_bits;
        m_shift = 64 - capacity_bits;
        m_size = 0;
        for (auto* node : old) {
            if (node)
                place(node);
        }
    }

    std::vector<T*> m_slots;
    std::size_t m_size = 0;
    int m_shift = 64;
};

} // namespace platform::reactive::detail
