#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarn_ui::application {

/// A configured path as a full path, as `tarn_core::application::resolve_user_path` reads it with `home_dir` as the
/// home folder: empty gives `project_dir`; a text beginning with "/" is used unchanged; "~/" is replaced by
/// `home_dir`, or by `project_dir` when no home folder is known; "$XDG_DATA_HOME" and its kin name the user's folders;
/// anything else is joined to `project_dir`. Never fails.
[[nodiscard]] std::filesystem::path resolve_path(std::string_view text, std::filesystem::path const& project_dir,
    std::optional<std::filesystem::path> const& home_dir);

/// The same against the application's project folder and the user's home folder (`HOME`).
[[nodiscard]] std::filesystem::path resolve_path(std::string_view text);

/// The user's home folder from `HOME`, when it is set and not empty.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();

} // namespace tarn_ui::application
