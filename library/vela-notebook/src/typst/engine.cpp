/*
 * Keeps one Typst compiler for the whole process, together with the settings it is built from.
 * shared_compiler creates it on the first request, and set_typst_engine_settings drops it so that
 * the next request builds one from the new settings. One mutex guards both, and callers share
 * ownership of the compiler they were given.
 */
#include "vela_notebook/typst/engine.hpp"

#include "project_paths.hpp"
#include "typst/shared_compiler.hpp"

#include <vela_notebook/resources.hpp>

#include <mutex>
#include <utility>

namespace vela_notebook::typst {

namespace {

    // compiler is null until first asked for and again after each change of settings, so a
    // compiler held here always matches the settings beside it.
    struct SharedEngine {
        std::mutex mutex;
        EngineSettings settings { default_engine_settings() };
        std::shared_ptr<platform::typst::Compiler> compiler;
    };

    SharedEngine& shared_engine()
    {
        // Built on the first call, so the default settings are worked out then and not at program
        // start.
        static SharedEngine engine;
        return engine;
    }

    // A folder that isn't set leaves its variable out of the map instead of adding an empty one.
    platform::typst::HelperPaths helper_paths(EngineSettings const& settings)
    {
        platform::typst::HelperPaths paths;
        paths.node_executable = settings.node_executable;
        paths.script = settings.helper_script;
        paths.npm_modules_dir = settings.npm_modules_dir;
        // The engine's package storage finds its folders through these two variables.
        if (settings.cache_dir)
            paths.environment["XDG_CACHE_HOME"] = settings.cache_dir->string();
        if (settings.data_dir)
            paths.environment["XDG_DATA_HOME"] = settings.data_dir->string();
        return paths;
    }

} // namespace

EngineSettings default_engine_settings()
{
    EngineSettings settings;
    settings.node_executable = NODE_EXECUTABLE_PATH;
    auto const& resources = process_resources();
    settings.helper_script = platform::typst::helper_script_path(resources.root);
    settings.npm_modules_dir = resources.npm_modules_dir;
    return settings;
}

EngineSettings typst_engine_settings()
{
    auto& engine = shared_engine();
    std::scoped_lock lock(engine.mutex);
    // The copy is made while the lock is still held.
    return engine.settings;
}

void set_typst_engine_settings(EngineSettings settings)
{
    std::shared_ptr<platform::typst::Compiler> replaced;
    {
        auto& engine = shared_engine();
        std::scoped_lock lock(engine.mutex);
        engine.settings = std::move(settings);
        replaced = std::move(engine.compiler);
    }
    // The old helper stops here, outside the lock, unless a compile still holds it.
}

std::shared_ptr<platform::typst::Compiler> shared_compiler()
{
    auto& engine = shared_engine();
    std::scoped_lock lock(engine.mutex);
    // Creating it under the lock gives simultaneous first callers the same compiler. If the
    // constructor throws, the pointer stays null and the next call tries again.
    if (!engine.compiler)
        engine.compiler = std::make_shared<platform::typst::Compiler>(helper_paths(engine.settings));
    return engine.compiler;
}

} // namespace vela_notebook::typst
