#pragma once

#include <string>
#include <tarn_core/result.hpp>
#include <tarn_core/state/env.hpp>
#include <tarn_core/unique_function.hpp>
#include <utility>
#include <vector>

namespace tarn_core::application {

/// The start-up work of a plugin: runs once, on a worker of the runtime, and may spawn and await further work.
using PluginLoader = UniqueFunction<Result<void>()>;

/// A named piece of start-up work that the application registers.
struct Plugin {
    /// The name used in log events and in other plugins' dependencies; need not be unique.
    std::string name;
    /// The work; a plugin without one counts as loaded.
    PluginLoader loader;
    /// The environments in which the plugin may run; empty means every environment.
    std::vector<state::Env> environments;
    /// Names of plugins that must be registered too.
    std::vector<std::string> dependencies;

    /// A plugin with a loader, for every environment and without dependencies.
    static Plugin with_loader(std::string name, PluginLoader loader)
    {
        return Plugin { std::move(name), std::move(loader), {}, {} };
    }

    /// Runs the loader (at most once: it is consumed); success when there is none.
    Result<void> load();
};

} // namespace tarn_core::application
