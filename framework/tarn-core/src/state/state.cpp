/*
 * Holds the process-wide state: the environment and the config loaded for it. shared_state builds
 * it on first use, choosing the environment before the config, because the file name depends on
 * it.
 */
#include "tarn_core/state/state.hpp"

#include <tarn_core/application/application.hpp>

namespace tarn_core::state {

void State::load_config()
{
    load_config(process_variables(), config_dir());
}

void State::load_config(VariableLookup const& variables, std::filesystem::path const& config_dir)
{
    m_config = load_config_document(m_env.name(), variables, config_dir);
}

std::filesystem::path choose_config_dir(VariableLookup const& variables, std::filesystem::path const& project_dir)
{
    // An empty variable counts as unset and leads to the project's own config directory.
    if (auto dir = variables("TARN_APP_CONFIG_DIR"); dir && !dir->empty())
        return std::filesystem::path(*dir);
    return project_dir / "config";
}

std::filesystem::path const& config_dir()
{
    static std::filesystem::path const dir
        = choose_config_dir(process_variables(), application::Application::project_dir());
    return dir;
}

State const& shared_state()
{
    // The state is filled before it becomes visible; threads that call during the first load wait
    // for it to finish.
    static State const state = [] {
        State loaded(app_env());
        loaded.load_config();
        return loaded;
    }();
    return state;
}

} // namespace tarn_core::state
