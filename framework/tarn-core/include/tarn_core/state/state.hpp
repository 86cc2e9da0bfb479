#pragma once

#include <filesystem>
#include <string_view>
#include <tarn_core/json/value.hpp>
#include <tarn_core/state/config.hpp>
#include <tarn_core/state/env.hpp>
#include <tarn_core/state/variables.hpp>

namespace tarn_core::state {

/// A configuration state: the environment, the configuration table and a data map (JSON values by key).
class State {
public:
    /// A state of `env` with an empty configuration table and no data.
    explicit State(Env env)
        : m_env(std::move(env))
    {
    }

    /// Loads the document of the state's environment for this process (`load_config_document` over the process
    /// environment and `config_dir`) and makes it the configuration table. Never fails; failures are logged.
    void load_config();

    /// The same, over the given environment variables and configuration directory.
    void load_config(VariableLookup const& variables, std::filesystem::path const& config_dir);

    [[nodiscard]] Env const& env() const { return m_env; }
    [[nodiscard]] ConfigTable const& config() const { return m_config; }
    [[nodiscard]] json::Map const& data() const { return m_data; }

    /// Sets one data entry.
    void set_data(std::string_view key, json::Value value) { m_data.insert_or_assign(key, std::move(value)); }

private:
    Env m_env;
    ConfigTable m_config;
    json::Map m_data;
};

/// The configuration directory: `TARN_APP_CONFIG_DIR` when it is set and not empty, else `project_dir` joined with
/// "config". Neither created nor examined.
[[nodiscard]] std::filesystem::path choose_config_dir(
    VariableLookup const& variables, std::filesystem::path const& project_dir);

/// The configuration directory of this process, chosen at the first call.
[[nodiscard]] std::filesystem::path const& config_dir();

/// The shared state (read by localisation and the database layer): a state of `app_env` with its configuration
/// loaded, built at the first call.
[[nodiscard]] State const& shared_state();

} // namespace tarn_core::state
