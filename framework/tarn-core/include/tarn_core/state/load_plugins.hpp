#pragma once

#include <tarn_core/application/plugin.hpp>
#include <tarn_core/state/env.hpp>
#include <vector>

namespace tarn_core::state {

/// Checks and runs every plugin once, one after another in list order, under the target `tarn_core::state::env`
/// with the fields `message`, `app_env` and `plugin_name`: a plugin whose environments exclude `env` is skipped
/// (ERROR "plugin `<name>` can not run in `<env>`"), one with a dependency that names no registered plugin too
/// (ERROR "fail to find the dependency `<dependency>` for the plugin `<name>`", the first missing one); a failing
/// loader is logged (ERROR "fail to load the plugin `<name>`: <error>"), a loaded plugin too (WARN "load the plugin
/// `<name>`"). Nothing is returned and no failure stops the others. Run it on the runtime (for instance with
/// `runtime::block_on`) so that loaders can use its workers and timers.
void load_plugins(Env const& env, std::vector<application::Plugin> plugins);

} // namespace tarn_core::state
