#pragma once

#include <filesystem>
#include <optional>

namespace vela_notebook::typst {

/// Where the typesetting helper's parts are, and where it keeps Typst packages.
struct EngineSettings {
    std::filesystem::path node_executable;
    /// The helper script that runs the engine.
    std::filesystem::path helper_script;
    /// The node_modules folder that holds the engine's npm package.
    std::filesystem::path npm_modules_dir;
    /// The user's cache folder: downloaded packages go to "typst/packages" below it. None: the system's
    /// (`XDG_CACHE_HOME`, else "~/.cache").
    std::optional<std::filesystem::path> cache_dir;
    /// The user's data folder: local packages are found in "typst/packages" below it. None: the system's
    /// (`XDG_DATA_HOME`, else "~/.local/share").
    std::optional<std::filesystem::path> data_dir;

    friend bool operator==(EngineSettings const&, EngineSettings const&) = default;
};

/// The settings the program was built with: its node executable, the helper script of its source tree and its
/// pinned npm packages; the system's cache and data folders.
[[nodiscard]] EngineSettings default_engine_settings();

/// The settings the process-wide engine runs with (`default_engine_settings` until set).
[[nodiscard]] EngineSettings typst_engine_settings();

/// Replaces the process-wide engine's settings. The next compile starts a helper with them; compiles under way end on
/// the helper they started with.
void set_typst_engine_settings(EngineSettings settings);

} // namespace vela_notebook::typst
