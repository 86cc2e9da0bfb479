/*
 * Runs a plugin's loader at most once: it is cleared before the call, so a later `load` succeeds
 * without doing anything, even if the first one failed.
 */
#include <tarn_core/application/plugin.hpp>

namespace tarn_core::application {

Result<void> Plugin::load()
{
    if (!loader)
        return {};
    auto run = std::move(loader);
    loader = nullptr;
    return run();
}

} // namespace tarn_core::application
