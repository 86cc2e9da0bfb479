/*
 * Settings lookups on a thread go to the innermost live `RunSettingsScope` that was given a
 * lookup, and to the process variables when there is none, so scopes must end in the reverse order
 * of their start.
 */
#include "vela_notebook/cell/run_settings.hpp"

namespace vela_notebook::cell {

namespace {

    // The settings of the run on this thread; none outside a run.
    thread_local tarn_core::state::VariableLookup const* current_settings = nullptr;

} // namespace

std::optional<std::string> run_setting(std::string_view name)
{
    if (current_settings != nullptr)
        return (*current_settings)(name);
    return tarn_core::state::process_variables()(name);
}

tarn_core::state::VariableLookup run_settings()
{
    if (current_settings != nullptr)
        return *current_settings;
    return tarn_core::state::process_variables();
}

RunSettingsScope::RunSettingsScope(tarn_core::state::VariableLookup const& settings)
    : m_previous(current_settings)
{
    // Only the address is kept, so `settings` must outlive the scope; an empty lookup leaves the
    // enclosing one in force.
    if (settings)
        current_settings = &settings;
}

RunSettingsScope::~RunSettingsScope()
{
    current_settings = m_previous;
}

} // namespace vela_notebook::cell
