/*
 * Keeps named text values in a map that several threads may use, with one mutex around each
 * access. Readers get copies, so nothing they hold changes or dangles after a later set.
 */
#include "vela_engine/extension/init/settings_store.hpp"

#include <utility>

namespace vela_engine::extension::init {

SettingsStore& SettingsStore::shared()
{
    static SettingsStore store;
    return store;
}

std::optional<std::string> SettingsStore::get(std::string_view name) const
{
    std::scoped_lock lock(m_mutex);
    auto const found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

void SettingsStore::set(std::string name, std::string value)
{
    std::scoped_lock lock(m_mutex);
    m_values.insert_or_assign(std::move(name), std::move(value));
}

std::map<std::string, std::string> SettingsStore::snapshot() const
{
    std::scoped_lock lock(m_mutex);
    return { m_values.begin(), m_values.end() };
}

// The returned function captures `this`, so the store must outlive it. It sees later changes too.
// A stored empty value counts as found and hides the fallback, which runs without the lock held.
tarn_core::state::VariableLookup SettingsStore::lookup(tarn_core::state::VariableLookup fallback) const
{
    return [this, fallback = std::move(fallback)](std::string_view name) -> std::optional<std::string> {
        if (auto value = get(name))
            return value;
        if (!fallback)
            return std::nullopt;
        return fallback(name);
    };
}

} // namespace vela_engine::extension::init
