/*
 * Finds the folders and the helper program needed at run time. A folder named by the environment
 * comes first, then one installed beside the executable, then the paths compiled in for the build
 * tree; the choice is made once per process.
 */
#include "vela_notebook/resources.hpp"

#include "project_paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace vela_notebook {

ResourcePaths resources_in(std::filesystem::path const& root)
{
    auto npm_modules = root / "third_party" / "npm" / "node_modules";
    return ResourcePaths {
        .root = root,
        .npm_modules_dir = npm_modules,
        .javascript_helper = root / "bin" / "vela-javascript-helper",
        .highlight_patterns_dir = npm_modules / "tm-grammars" / "patterns",
    };
}

ResourcePaths build_tree_resources()
{
    return ResourcePaths {
        .root = PROJECT_SOURCE_ROOT,
        .npm_modules_dir = PROJECT_NPM_MODULES_DIR,
        .javascript_helper = JAVASCRIPT_HELPER_PATH,
        .highlight_patterns_dir = HIGHLIGHT_PATTERNS_PATH,
    };
}

ResourcePaths locate_resources(std::optional<std::string_view> variable, std::filesystem::path const& executable)
{
    // An empty variable counts as unset; a set one is used without checking that the folder
    // exists.
    if (variable && !variable->empty())
        return resources_in(std::filesystem::path(*variable));
    if (!executable.empty()) {
        // "/usr/bin/x" leads to "/usr/share/vela".
        auto installed = executable.lexically_normal().parent_path().parent_path() / "share" / "vela";
        std::error_code error;
        // This overload returns false on an error instead of throwing, so the build tree is used.
        if (std::filesystem::is_directory(installed, error))
            return resources_in(installed);
    }
    return build_tree_resources();
}

ResourcePaths const& process_resources()
{
    // Initialised on first use, once even with several threads; later changes to the environment
    // have no effect.
    static ResourcePaths const resources = [] {
        char const* variable = std::getenv(std::string(resource_dir_variable).c_str());
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        // An unreadable link becomes an empty path, which skips the installed folder.
        return locate_resources(variable ? std::optional<std::string_view>(variable) : std::nullopt,
            error ? std::filesystem::path() : executable);
    }();
    return resources;
}

} // namespace vela_notebook
