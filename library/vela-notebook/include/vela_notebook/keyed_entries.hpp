#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vela_notebook {

/// The order in which a `KeyedEntries` holds and visits its entries.
enum class KeyOrder : std::uint8_t {
    /// Ascending byte order of the keys; a key is found by binary search.
    Ascending,
    /// The order in which the keys were first stored; a key is found by a scan in a short list, by a hash index in a
    /// long one.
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
    KeyedEntries(KeyedEntries const& other)
        : m_entries(other.m_entries)
    {
        copy_index_of(other);
    }
    KeyedEntries(KeyedEntries&&) = default;
    KeyedEntries& operator=(KeyedEntries const& other)
    {
        if (this != &other) {
            m_entries = other.m_entries;
            copy_index_of(other);
        }
        return *this;
    }
    KeyedEntries& operator=(KeyedEntries&&) = default;
    ~KeyedEntries() = default;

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
        if constexpr (Order == KeyOrder::Insertion) {
            if (m_index)
                m_index->emplace(m_entries.back().key, m_entries.size() - 1);
            else if (m_entries.size() == indexed_from)
                rebuild_index();
        }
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
        if constexpr (Order == KeyOrder::Insertion) {
            // The entries after it moved up one place.
            m_index.reset();
            if (m_entries.size() >= indexed_from)
                rebuild_index();
        }
        return taken;
    }

    /// Equal entries; in equal order too when the order is ascending (insertion order is how a text spelt the map, not
    /// what it holds).
    friend bool operator==(KeyedEntries const& left, KeyedEntries const& right)
    {
        if constexpr (Order == KeyOrder::Ascending) {
            return left.m_entries == right.m_entries;
        } else {
            if (left.size() != right.size())
                return false;
            for (auto const& entry : left.m_entries) {
                auto const* other = right.find(entry.key);
                if (!other || !(*other == entry.value))
                    return false;
            }
            return true;
        }
    }

private:
    // From this many entries on, an insertion-ordered list keeps an index from key to position, so that reading a
    // table of many keys stays linear. The index is kept up to date by every change, so a list read by several
    // threads at once is never written by a lookup.
    static constexpr std::size_t indexed_from = 32;

    void rebuild_index()
    {
        auto index = std::make_unique<Index>();
        index->reserve(m_entries.size());
        for (std::size_t at = 0; at < m_entries.size(); ++at)
            index->emplace(m_entries[at].key, at);
        m_index = std::move(index);
    }

    // A copy indexes its own entries when the list copied had an index.
    void copy_index_of(KeyedEntries const& other)
    {
        if constexpr (Order == KeyOrder::Insertion) {
            m_index.reset();
            if (other.m_index)
                rebuild_index();
        }
    }

    // Where `key` is or would go: its lower bound in ascending order, else its entry or the end.
    [[nodiscard]] const_iterator place_of(std::string_view key) const
    {
        if constexpr (Order == KeyOrder::Ascending) {
            return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                [](Entry const& entry, std::string_view wanted) { return std::string_view(entry.key) < wanted; });
        } else {
            if (m_index) {
                auto const found = m_index->find(key);
                return found == m_index->end() ? m_entries.end() : m_entries.begin() + found->second;
            }
            return std::find_if(
                m_entries.begin(), m_entries.end(), [key](Entry const& entry) { return entry.key == key; });
        }
    }

    Entries m_entries;
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
    };
    using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;
    struct NoIndex { };

    // Key to position, for insertion-ordered lists of at least `indexed_from` entries; none otherwise. Held apart, so
    // that the many short tables of a document (and every value that may hold one) stay small.
    [[no_unique_address]] std::conditional_t<Order == KeyOrder::Insertion, std::unique_ptr<Index>, NoIndex> m_index;
};

} // namespace vela_notebook
