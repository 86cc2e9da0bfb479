#pragma once

#include <tarn_core/uuid.hpp>

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace vela_notebook::notebook {

/// The ids whose entry may have changed since the last `take`, or "all of them". Views take it after each write to
/// redraw only the cells that changed; it never holds more than a bounded number of ids (past that it says all).
class ChangeJournal {
public:
    static constexpr std::size_t max_ids = 512;

    void note(tarn_core::uuid::Uuid const& id)
    {
        if (m_all || (!m_ids.empty() && m_ids.back() == id))
            return;
        if (m_ids.size() == max_ids) {
            note_all();
            return;
        }
        m_ids.push_back(id);
    }
    void note_all()
    {
        m_all = true;
        m_ids.clear();
    }

    [[nodiscard]] bool all() const { return m_all; }
    /// The ids noted, in order, possibly repeated.
    [[nodiscard]] std::vector<tarn_core::uuid::Uuid> const& ids() const { return m_ids; }
    [[nodiscard]] bool empty() const { return !m_all && m_ids.empty(); }

    /// Moves what was noted into `into` (ids appended, `all` or-ed in) and starts afresh.
    void take(std::vector<tarn_core::uuid::Uuid>& ids, bool& all)
    {
        all = all || m_all;
        if (!all)
            ids.insert(ids.end(), m_ids.begin(), m_ids.end());
        m_ids.clear();
        m_all = false;
    }

private:
    std::vector<tarn_core::uuid::Uuid> m_ids;
    bool m_all { false };
};

/// A map from cell ids that notes in its journal every id it hands out for writing: a mutable lookup, an insertion,
/// an erasure or an extraction. Reads through a const map note nothing. Assigning a whole map notes every id. Equal
/// when the maps are: the journal is bookkeeping, not content.
template<typename Value> class TrackedMap {
public:
    using Map = std::map<tarn_core::uuid::Uuid, Value>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;
    using node_type = typename Map::node_type;

    TrackedMap() = default;
    TrackedMap(TrackedMap const&) = default;
    TrackedMap(TrackedMap&&) noexcept = default;
    TrackedMap& operator=(TrackedMap const& other)
    {
        m_map = other.m_map;
        m_journal.note_all();
        return *this;
    }
    TrackedMap& operator=(TrackedMap&& other) noexcept
    {
        m_map = std::move(other.m_map);
        m_journal.note_all();
        return *this;
    }

    [[nodiscard]] Map const& map() const { return m_map; }
    [[nodiscard]] ChangeJournal& journal() { return m_journal; }
    [[nodiscard]] ChangeJournal const& journal() const { return m_journal; }

    [[nodiscard]] const_iterator find(tarn_core::uuid::Uuid const& id) const { return m_map.find(id); }
    [[nodiscard]] iterator find(tarn_core::uuid::Uuid const& id)
    {
        m_journal.note(id);
        return m_map.find(id);
    }
    [[nodiscard]] const_iterator begin() const { return m_map.begin(); }
    [[nodiscard]] const_iterator end() const { return m_map.end(); }
    [[nodiscard]] iterator begin()
    {
        m_journal.note_all();
        return m_map.begin();
    }
    [[nodiscard]] iterator end() { return m_map.end(); }
    [[nodiscard]] bool contains(tarn_core::uuid::Uuid const& id) const { return m_map.contains(id); }
    [[nodiscard]] bool empty() const { return m_map.empty(); }
    [[nodiscard]] std::size_t size() const { return m_map.size(); }
    [[nodiscard]] Value const& at(tarn_core::uuid::Uuid const& id) const { return m_map.at(id); }
    [[nodiscard]] Value& at(tarn_core::uuid::Uuid const& id)
    {
        m_journal.note(id);
        return m_map.at(id);
    }

    template<typename... Arguments> auto emplace(tarn_core::uuid::Uuid const& id, Arguments&&... arguments)
    {
        m_journal.note(id);
        return m_map.emplace(id, std::forward<Arguments>(arguments)...);
    }
    template<typename Given> auto insert_or_assign(tarn_core::uuid::Uuid const& id, Given&& value)
    {
        m_journal.note(id);
        return m_map.insert_or_assign(id, std::forward<Given>(value));
    }
    auto insert(node_type&& node)
    {
        if (!node.empty())
            m_journal.note(node.key());
        return m_map.insert(std::move(node));
    }
    std::size_t erase(tarn_core::uuid::Uuid const& id)
    {
        m_journal.note(id);
        return m_map.erase(id);
    }
    node_type extract(tarn_core::uuid::Uuid const& id)
    {
        m_journal.note(id);
        return m_map.extract(id);
    }
    node_type extract(const_iterator position)
    {
        m_journal.note(position->first);
        return m_map.extract(position);
    }
    void clear()
    {
        m_journal.note_all();
        m_map.clear();
    }

    friend bool operator==(TrackedMap const& left, TrackedMap const& right) { return left.m_map == right.m_map; }

private:
    Map m_map;
    ChangeJournal m_journal;
};

} // namespace vela_notebook::notebook
