/*
 * Keeps a number as its JSON text and a map as a vector of entries sorted by key, with no key
 * twice. Numbers are made from integers, finite doubles or text that the shared grammar accepts,
 * and become doubles only on request. Lookup, insertion and removal in a map share one binary
 * search, which relies on the order that map_of_entries establishes and insert_or_assign keeps.
 */
#include "platform/base/json/value.hpp"

#include "json/number_grammar.hpp"
#include "json/value_builder.hpp"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace platform::base::json {

namespace {

    constexpr std::size_t small_map_size = 32;

    bool key_less(MapEntry const& left, MapEntry const& right)
    {
        return left.key < right.key;
    }

} // namespace

// The buffer must hold 24 characters; the longest value, -9223372036854775808, takes 20. No
// terminating null is written, so the returned length is the only mark of the end.
std::size_t Number::to_text(char* buffer, std::int64_t value)
{
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + 24, value).ptr - buffer);
}

std::size_t Number::to_text(char* buffer, std::uint64_t value)
{
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + 24, value).ptr - buffer);
}

std::optional<Number> Number::from_double(double value)
{
    // JSON has no spelling for an infinity or a NaN.
    if (!std::isfinite(value))
        return std::nullopt;
    // The shortest round-trip form is a valid JSON number: "1e+20", "0.1", "-5" (never "inf", "nan" or ".5").
    char buffer[32];
    auto const written = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return detail::ValueBuilder::number_of_valid_text(
        std::string_view(buffer, static_cast<std::size_t>(written - buffer)));
}

std::optional<Number> Number::from_text(std::string_view text)
{
    // The grammar measures a prefix, so only a match of the full length counts: `1.5x` measures 3
    // of 4 characters and is refused.
    if (text.empty() || detail::scan_number(text.data(), text.data() + text.size()) != text.size())
        return std::nullopt;
    return detail::ValueBuilder::number_of_valid_text(text);
}

double Number::to_double() const
{
    double value = 0;
    // from_chars ignores the locale, but when the result is out of range it leaves `value`
    // untouched, so that case needs the second conversion below.
    auto const status = std::from_chars(m_text.data(), m_text.data() + m_text.size(), value).ec;
    if (status != std::errc::result_out_of_range)
        return value;
    // Beyond the range of doubles: strtod rounds to an infinity or a zero as the magnitude asks. The C locale keeps
    // the decimal point a point whatever locale the application set.
    static locale_t const c_locale = newlocale(LC_ALL_MASK, "C", locale_t {});
    return strtod_l(m_text.c_str(), nullptr, c_locale);
}

Map::Map(Entries entries)
    : Map(detail::ValueBuilder::map_of_entries(std::move(entries)))
{
}

// A single entry is sorted by nature, so the check in map_of_entries is skipped.
Map Map::from_entry(std::string_view key, Value value)
{
    Map map;
    map.m_entries.push_back(MapEntry { std::string(key), std::move(value) });
    return map;
}

// Finds the first entry whose key is not less than the wanted one. The comparison must order keys
// as key_less does, or the search would miss entries that are present.
Map::Entries::const_iterator Map::lower_bound(std::string_view key) const
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
        [](MapEntry const& entry, std::string_view wanted) { return std::string_view(entry.key) < wanted; });
}

Value const* Map::find(std::string_view key) const
{
    auto const found = lower_bound(key);
    // The position found may be the end or a greater key, so equality still has to be tested.
    if (found == m_entries.end() || found->key != key)
        return nullptr;
    return &found->value;
}

Value* Map::find(std::string_view key)
{
    // Casting const away is sound because this overload runs only on a map that is not const.
    return const_cast<Value*>(std::as_const(*this).find(key));
}

bool Map::contains(std::string_view key) const
{
    return find(key) != nullptr;
}

// Replaces the value of a present key or inserts at the sorted position: `b` into `a`, `c` lands
// at index 1 and shifts `c`. The returned reference is good only until the vector changes again.
Value& Map::insert_or_assign(std::string_view key, Value value)
{
    auto const position = lower_bound(key);
    auto const index = static_cast<std::size_t>(position - m_entries.begin());
    if (position != m_entries.end() && position->key == key) {
        m_entries[index].value = std::move(value);
        return m_entries[index].value;
    }
    auto inserted = m_entries.insert(
        m_entries.begin() + static_cast<std::ptrdiff_t>(index), MapEntry { std::string(key), std::move(value) });
    return inserted->value;
}

bool Map::erase(std::string_view key)
{
    auto const position = lower_bound(key);
    if (position == m_entries.end() || position->key != key)
        return false;
    m_entries.erase(position);
    return true;
}

bool operator==(Map const& left, Map const& right)
{
    return left.m_entries == right.m_entries;
}

// For a NaN or an infinity nothing is assigned, so the storage keeps its default.
Value::Value(double value)
{
    if (auto number = Number::from_double(value))
        m_storage = std::move(*number);
}

Map detail::ValueBuilder::map_of_entries(Map::Entries&& entries)
{
    Map map;
    map.m_entries = std::move(entries);
    auto& sorted = map.m_entries;
    // Looks for a neighbouring pair that is equal or out of order. Without one the entries are
    // already sorted and unique and are returned untouched; empty and one-entry maps leave here
    // too, so `begin() + 1` below is valid.
    auto const strictly_increasing
        = std::adjacent_find(sorted.begin(), sorted.end(),
              [](MapEntry const& left, MapEntry const& right) { return !(left.key < right.key); })
        == sorted.end();
    if (strictly_increasing)
        return map;
    if (sorted.size() <= small_map_size) {
        // Maps of a record are small: an insertion sort (stable) needs no buffer, unlike std::stable_sort.
        for (auto current = sorted.begin() + 1; current != sorted.end(); ++current) {
            if (!key_less(*current, *(current - 1)))
                continue;
            // Lifts the entry out and shifts greater ones right until its place is free: in `b`,
            // `d`, `c` the `d` moves over and `c` lands behind `b`. Equal keys are not passed,
            // which keeps their source order.
            MapEntry moving = std::move(*current);
            auto hole = current;
            do {
                *hole = std::move(*(hole - 1));
                --hole;
            } while (hole != sorted.begin() && key_less(moving, *(hole - 1)));
            *hole = std::move(moving);
        }
    } else {
        // Stability matters: the step below takes the last of equal keys for the latest in the
        // source.
        std::stable_sort(sorted.begin(), sorted.end(), key_less);
    }
    // Of a run of equal keys the last one (the latest in the source) stays.
    auto kept = sorted.begin();
    for (auto current = sorted.begin(); current != sorted.end(); ++current) {
        auto const next = current + 1;
        if (next != sorted.end() && next->key == current->key)
            continue;
        // Survivors close up towards the front: from `a`=1, `a`=2, `b`=3 the second entry moves to
        // slot 0 and the third to slot 1. The test avoids moving an entry onto itself, which could
        // empty its strings.
        if (kept != current)
            *kept = std::move(*current);
        ++kept;
    }
    sorted.erase(kept, sorted.end());
    return map;
}

} // namespace platform::base::json
