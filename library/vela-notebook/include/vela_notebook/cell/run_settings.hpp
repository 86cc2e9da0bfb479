#pragma once

#include <tarn_core/state/variables.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_notebook::cell {

/// The application's settings a run reads (window theme, chat model, Typst resource folder): the lookup of the run
/// going on this thread, as the evaluation service handed it, else the process environment. Read at each use, so a
/// setting changed between two runs is seen by the second.
[[nodiscard]] std::optional<std::string> run_setting(std::string_view name);

/// A copy of the lookup `run_setting` reads on this thread now, for work that outlives the call or leaves the thread.
[[nodiscard]] tarn_core::state::VariableLookup run_settings();

/// Makes `settings` what `run_setting` reads on this thread while the scope lives (it must outlive the scope); an
/// empty lookup leaves the thread's settings as they are. Scopes nest.
class RunSettingsScope {
public:
    explicit RunSettingsScope(tarn_core::state::VariableLookup const& settings);
    ~RunSettingsScope();
    RunSettingsScope(RunSettingsScope const&) = delete;
    RunSettingsScope& operator=(RunSettingsScope const&) = delete;

private:
    tarn_core::state::VariableLookup const* m_previous;
};

} // namespace vela_notebook::cell
