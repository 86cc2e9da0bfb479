/*
 * Loads the plugins one after another in the order given and logs the outcome of each. A plugin is
 * skipped when it may not run in the environment, when a dependency is not registered or when its
 * own load fails; the rest still get their turn. Dependencies are only looked up by name and do
 * not change the order, so the caller must list a plugin after those it needs loaded first.
 */
#include "tarn_core/state/load_plugins.hpp"

#include <tarn_core/trace/tracing.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::state {

namespace {

    constexpr std::string_view env_target = "tarn_core::state::env";

    void log_plugin(trace::Level level, std::string message, Env const& env, std::string_view plugin_name)
    {
        TARN_EVENT(level, env_target, { "message", std::move(message) }, { "app_env", env.name() },
            { "plugin_name", plugin_name });
    }

    bool may_run_in(application::Plugin const& plugin, Env const& env)
    {
        // An empty list means no restriction, so such a plugin may run anywhere.
        return plugin.environments.empty()
            || std::find(plugin.environments.begin(), plugin.environments.end(), env) != plugin.environments.end();
    }

} // namespace

void load_plugins(Env const& env, std::vector<application::Plugin> plugins)
{
    // Dependencies are checked against every registered name, loaded or not, in any order.
    std::vector<std::string_view> names;
    // The views point into the names held by plugins, so that vector must not grow or have its
    // names changed while they are in use.
    names.reserve(plugins.size());
    for (auto const& plugin : plugins)
        names.emplace_back(plugin.name);

    for (auto& plugin : plugins) {
        auto const& name = plugin.name;
        if (!may_run_in(plugin, env)) {
            log_plugin(trace::Level::Error, "plugin `" + name + "` can not run in `" + std::string(env.name()) + "`",
                env, name);
            continue;
        }
        // The search stops at the first unknown name, so the log names one missing dependency even
        // if there are several.
        auto const missing
            = std::find_if(plugin.dependencies.begin(), plugin.dependencies.end(), [&](std::string const& dependency) {
                  return std::find(names.begin(), names.end(), dependency) == names.end();
              });
        if (missing != plugin.dependencies.end()) {
            log_plugin(trace::Level::Error,
                "fail to find the dependency `" + *missing + "` for the plugin `" + name + "`", env, name);
            continue;
        }
        if (auto loaded = plugin.load(); loaded.is_error()) {
            log_plugin(trace::Level::Error, "fail to load the plugin `" + name + "`: " + loaded.error().to_string(),
                env, name);
            continue;
        }
        log_plugin(trace::Level::Warn, "load the plugin `" + name + "`", env, name);
    }
}

} // namespace tarn_core::state
