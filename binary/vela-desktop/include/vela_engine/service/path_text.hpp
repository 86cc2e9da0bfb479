#pragma once

#include <filesystem>
#include <string>

namespace vela_engine::service {

/// The text form of a path as the services store and show it: its bytes with every sequence that is not valid
/// UTF-8 replaced by U+FFFD. A backslash is an ordinary file-name character here and stays, so a stored path
/// always reopens the same file. Never fails.
[[nodiscard]] std::string path_text(std::filesystem::path const& path);

/// The text of a path as the views show it: `path_text` with every backslash written as "/". For display only: a
/// stored or reopened path keeps its backslashes (`path_text`).
[[nodiscard]] std::string display_path_text(std::filesystem::path const& path);

/// Whether two paths name the same location component by component: doubled and trailing separators make no
/// difference.
[[nodiscard]] bool same_path(std::filesystem::path const& left, std::filesystem::path const& right);

} // namespace vela_engine::service
