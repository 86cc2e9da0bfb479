#pragma once

#include <tarn_core/state/variables.hpp>

#include <filesystem>
#include <string_view>

namespace tarn_core::application {

/// A configured path as a full path. Empty gives `project_dir`; a text beginning with "/" is used unchanged; "~/"
/// stands for the user's home folder (`HOME`). A leading "$XDG_DATA_HOME", "$XDG_CACHE_HOME" or "$XDG_CONFIG_HOME"
/// (alone or followed by "/") stands for that variable's folder when it holds an absolute path, else for its default
/// below the home folder (".local/share", ".cache", ".config"), so that an installed copy keeps what it writes in the
/// user's own folders. Where no home folder is known, `project_dir` stands for it. Anything else is joined to
/// `project_dir`. Never fails.
[[nodiscard]] std::filesystem::path resolve_user_path(
    std::string_view text, std::filesystem::path const& project_dir, state::VariableLookup const& variables);

} // namespace tarn_core::application
