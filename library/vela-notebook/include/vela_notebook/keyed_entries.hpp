#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_notebook {

/// The order in which a `KeyedEntries` holds and visits its entries.
enum class KeyOrder : std::uint8_t {
    /// Ascending byte order of the keys; a key is found by binary search.
    Ascending,
    /// The order in which the keys were first stored; a key is found by a scan.
    Insertion,
};

/// The one body of the library's maps of text keys (`value::Dict`, `toml::Table`): entries of type `Entry` (a `key`
/// text and a `value` of type `Value`), each key at most once, held in the order `Order`. `Entry` may still be
/// incomplete where a map holding the list is declared; it must be complete where a member is used.
template<typename Entry, typename Value, KeyOrder Order> class KeyedEntries {
public:
    using Entries = std::vector<Entry>;
    using const_iterator = typename Entries::const_iterator;
    using iterator = typename Entries::iterator;

    KeyedEntries() = default;

    /// The given entries in the list's order; of equal keys the last value stays (at the first one's place when the
    /// order is the insertion order).
    explicit KeyedEntries(Entries entries)
    {
        if constexpr (Order == KeyOrder::Ascending) {
            // A stable sort keeps equal keys in input order, so keeping the last of each run keeps the last one.
            std::stable_sort(entries.begin(), entries.end(),
                [](Entry const& left, Entry const& right) { return left.key < right.key; });
            m_entries.reserve(entries.size());
            for (auto& entry : entries) {
                if (!m_entries.empty() && m_entries.back().key == entry.key) {
                    m_entries.back().value = std::move(entry.value);
                    continue;
                }
                m_entries.push_back(std::move(entry));
            }
        } else {
            for (auto& entry : entries)
                insert(entry.key, std::move(entry.value));
        }
    }

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] const_iterator begin() const { return m_entries.begin(); }
    [[nodiscard]] const_iterator end() const { return m_entries.end(); }
    /// Entries may have their values changed through these; keys must not be changed.
    [[nodiscard]] iterator begin() { return m_entries.begin(); }
    [[nodiscard]] iterator end() { return m_entries.end(); }

    /// The value under `key` (compared byte for byte), or null when the key is absent.
    [[nodiscard]] Value const* find(std::string_view key) const
    {
        auto const found = place_of(key);
        return found == m_entries.end() || found->key != key ? nullptr : &found->value;
    }
    [[nodiscard]] Value* find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

    /// Stores `value` under `key`, in place when the key is present (returning the value replaced), else at the key's
    /// place in the order.
    std::optional<Value> insert(std::string_view key, Value value)
    {
        auto const found = m_entries.begin() + (place_of(key) - m_entries.cbegin());
        if (found != m_entries.end() && found->key == key)
            return std::exchange(found->value, std::move(value));
        m_entries.insert(found, Entry { std::string(key), std::move(value) });
        return std::nullopt;
    }

    /// Removes the entry under `key` and returns its value; none when the key is absent.
    std::optional<Value> take(std::string_view key)
    {
        auto const found = m_entries.begin() + (place_of(key) - m_entries.cbegin());
        if (found == m_entries.end() || found->key != key)
            return std::nullopt;
        Value taken = std::move(found->value);
        m_entries.erase(found);
        return taken;
    }

    /// Equal entries in equal order.
    friend bool operator==(KeyedEntries const& left, KeyedEntries const& right)
    {
        return left.m_entries == right.m_entries;
    }

private:
    // Where `key` is or would go: its lower bound in ascending order, else its entry or the end.
    [[nodiscard]] const_iterator place_of(std::string_view key) const
    {
        if constexpr (Order == KeyOrder::Ascending) {
            return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                [](Entry const& entry, std::string_view wanted) { return std::string_view(entry.key) < wanted; });
        } else {
            return std::find_if(
                m_entries.begin(), m_entries.end(), [key](Entry const& entry) { return entry.key == key; });
        }
    }

    Entries m_entries;
};

} // namespace vela_notebook
