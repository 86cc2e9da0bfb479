#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vela_notebook {

/// The environment variable that names the resource folder, ahead of the folder next to the executable.
inline constexpr std::string_view resource_dir_variable = "VELA_RESOURCE_DIR";

/// Where the files the running application reads are: the resource folder (the launcher's configuration and
/// stylesheets, the Typst helper script), the npm packages (grammars, the SQL engine's library, the Typst compiler)
/// the script helper and the highlighter's patterns the build wrote ahead for the most used languages. An installed
/// copy keeps them all under one folder; the build tree spreads them over the checkout and the build folder.
struct ResourcePaths {
    std::filesystem::path root;
    std::filesystem::path npm_modules_dir;
    std::filesystem::path javascript_helper;
    std::filesystem::path highlight_patterns_dir;
};

/// The paths of a resource folder laid out as `cmake --install` writes it: `config/`, `third_party/npm/node_modules/`,
/// `platform/typst/helper/` and `bin/vela-javascript-helper` under `root`, the patterns beside the grammars.
[[nodiscard]] ResourcePaths resources_in(std::filesystem::path const& root);

/// The paths of this build's checkout and build folder, for running from the build tree.
[[nodiscard]] ResourcePaths build_tree_resources();

/// Finds the resources: the folder `variable` names when it is set and not empty, else `<prefix>/share/vela` when the
/// executable lies in `<prefix>/bin` (any folder next to the executable's parent) and that folder exists, else the
/// build tree's.
[[nodiscard]] ResourcePaths locate_resources(
    std::optional<std::string_view> variable, std::filesystem::path const& executable);

/// The resources of this process, located once from `VELA_RESOURCE_DIR` and `/proc/self/exe`.
[[nodiscard]] ResourcePaths const& process_resources();

} // namespace vela_notebook
