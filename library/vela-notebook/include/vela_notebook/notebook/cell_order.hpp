#pragma once

#include <tarn_core/uuid.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vela_notebook::notebook {

/// A hash of cell ids: the low half of a version 7 id is random.
struct CellIdHash {
    std::size_t operator()(tarn_core::uuid::Uuid const& id) const noexcept
    {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, id.bytes().data(), sizeof high);
        std::memcpy(&low, id.bytes().data() + sizeof high, sizeof low);
        return static_cast<std::size_t>(low ^ (high * 0x9e3779b97f4a7c15ULL));
    }
};

/// The ids of a notebook's cells in their order, with the position of each id kept beside it: finding where a cell
/// stands takes a look-up, not a walk over the order (a run of all cells asks for every cell it runs). Appending
/// keeps the positions; an insertion, a move or an erasure renumbers the ids after it. Equal when the ids are.
///
/// Every change also gives the order a new stamp, taken from one count for the whole process: orders with the same
/// stamp hold the same ids (one was copied from the other), so a reader tells an unchanged order by its stamp without
/// comparing the ids. An order never changed is empty and has the stamp 0.
class CellOrder {
public:
    using Id = tarn_core::uuid::Uuid;
    using const_iterator = std::vector<Id>::const_iterator;

    [[nodiscard]] std::vector<Id> const& ids() const { return m_ids; }
    [[nodiscard]] std::size_t size() const { return m_ids.size(); }
    [[nodiscard]] bool empty() const { return m_ids.empty(); }
    [[nodiscard]] Id const& operator[](std::size_t position) const { return m_ids[position]; }
    [[nodiscard]] const_iterator begin() const { return m_ids.begin(); }
    [[nodiscard]] const_iterator end() const { return m_ids.end(); }

    /// Where `id` stands; none for an id not in the order.
    [[nodiscard]] std::optional<std::size_t> position_of(Id const& id) const
    {
        auto const found = m_positions.find(id);
        if (found == m_positions.end())
            return std::nullopt;
        return found->second;
    }
    /// The place of `id` in the order; the end for an id not in it.
    [[nodiscard]] const_iterator find(Id const& id) const
    {
        auto const position = position_of(id);
        return position ? m_ids.begin() + static_cast<std::ptrdiff_t>(*position) : m_ids.end();
    }
    [[nodiscard]] bool contains(Id const& id) const { return m_positions.contains(id); }
    [[nodiscard]] std::uint64_t stamp() const { return m_stamp; }

    void push_back(Id const& id)
    {
        m_positions.insert_or_assign(id, m_ids.size());
        m_ids.push_back(id);
        restamp();
    }
    /// Puts `id` at `position` (at the end past it).
    void insert(std::size_t position, Id const& id)
    {
        auto const at = position < m_ids.size() ? position : m_ids.size();
        m_ids.insert(m_ids.begin() + static_cast<std::ptrdiff_t>(at), id);
        renumber_from(at);
        restamp();
    }
    /// Takes out the id at `position`.
    void erase(std::size_t position)
    {
        m_positions.erase(m_ids[position]);
        m_ids.erase(m_ids.begin() + static_cast<std::ptrdiff_t>(position));
        renumber_from(position);
        restamp();
    }
    void clear()
    {
        m_ids.clear();
        m_positions.clear();
        restamp();
    }

    friend bool operator==(CellOrder const& left, CellOrder const& right) { return left.m_ids == right.m_ids; }

private:
    void restamp()
    {
        static std::atomic<std::uint64_t> last { 0 };
        m_stamp = last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    void renumber_from(std::size_t position)
    {
        for (auto index = position; index < m_ids.size(); ++index)
            m_positions.insert_or_assign(m_ids[index], index);
    }

    std::vector<Id> m_ids;
    std::unordered_map<Id, std::size_t, CellIdHash> m_positions;
    std::uint64_t m_stamp { 0 };
};

} // namespace vela_notebook::notebook
