/*
 * Keeps one process-wide choice of engine library path, stored and read under one mutex, with a
 * default derived from the npm modules folder.
 */
#include "vela_notebook/sql/engine.hpp"

#include <vela_notebook/resources.hpp>

#include <platform/duckdb/database.hpp>

#include <mutex>
#include <optional>

namespace vela_notebook::sql {

namespace {

    struct LibraryPath {
        std::mutex mutex;
        std::optional<std::filesystem::path> chosen;
    };

    LibraryPath& library_path()
    {
        static LibraryPath path;
        return path;
    }

} // namespace

std::filesystem::path engine_library_path()
{
    auto& path = library_path();
    std::scoped_lock lock(path.mutex);
    // An empty path still counts as chosen; the default is worked out anew on each call.
    if (path.chosen)
        return *path.chosen;
    return platform::duckdb::default_library_path(process_resources().npm_modules_dir);
}

void set_engine_library_path(std::filesystem::path path)
{
    auto& held = library_path();
    std::scoped_lock lock(held.mutex);
    // Idle engines opened with another path stop matching new runs, since the path is part of
    // their settings.
    held.chosen = std::move(path);
}

} // namespace vela_notebook::sql
