/*
 * Keeps named arguments in a flat list that is searched from the front; set overwrites an entry of
 * the same name instead of adding a second.
 */
#include <algorithm>
#include <platform/fluent/value.hpp>

namespace platform::fluent {

Arguments::Arguments(std::initializer_list<std::pair<std::string, Value>> entries)
{
    // Going through set makes the last of two equal names win: "a" with 1, then "a" with 2, leaves
    // one entry holding 2.
    for (auto const& [name, value] : entries)
        set(name, value);
}

void Arguments::set(std::string name, Value value)
{
    auto const found
        = std::find_if(m_entries.begin(), m_entries.end(), [&](auto const& entry) { return entry.first == name; });
    if (found != m_entries.end()) {
        found->second = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(name), std::move(value));
}

Value const* Arguments::find(std::string_view name) const
{
    auto const found
        = std::find_if(m_entries.begin(), m_entries.end(), [&](auto const& entry) { return entry.first == name; });
    return found == m_entries.end() ? nullptr : &found->second;
}

} // namespace platform::fluent
