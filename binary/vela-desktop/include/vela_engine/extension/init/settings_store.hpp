#pragma once

#include <tarn_core/state/variables.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::extension::init {

/// The shell's settings taken from its environment files (theme, locale, chat model, interpreter, Typst resources),
/// kept here under a lock instead of in the process environment, which other threads read while it would change.
/// Evaluators get the values they need when a cell is dispatched; child processes get them in their environment.
class SettingsStore {
public:
    /// The process's store.
    static SettingsStore& shared();

    [[nodiscard]] std::optional<std::string> get(std::string_view name) const;
    void set(std::string name, std::string value);
    [[nodiscard]] std::map<std::string, std::string> snapshot() const;

    /// A lookup that reads this store (which must outlive it) and falls back to `fallback` for other names.
    [[nodiscard]] tarn_core::state::VariableLookup lookup(tarn_core::state::VariableLookup fallback) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace vela_engine::extension::init
