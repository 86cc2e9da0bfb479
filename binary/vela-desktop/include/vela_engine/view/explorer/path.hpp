#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vela_engine::view::explorer {

/// The path as the explorers show and copy it: its text with invalid UTF-8 replaced by U+FFFD and every backslash
/// turned into a slash; nothing else changes (no case change, no trimming, "." and ".." stay). Never fails.
[[nodiscard]] std::string normalize_path(std::filesystem::path const& path);

/// The last named component of the path, trailing separators and "." components ignored; none for a root, an empty
/// path or a path ending in "..".
[[nodiscard]] std::optional<std::filesystem::path> final_component(std::filesystem::path const& path);

/// The text of `final_component`; none when there is no final component or it is not valid UTF-8.
[[nodiscard]] std::optional<std::string> final_name(std::filesystem::path const& path);

/// Whether `path` is `prefix` or lies below it, compared by whole components (doubled and trailing separators and
/// "." components make no difference): "/a/notes/x" starts with "/a/notes" but not with "/a/note".
[[nodiscard]] bool path_starts_with(std::filesystem::path const& path, std::filesystem::path const& prefix);

/// The parent folder of `path` (its last named component removed), kept only when the parent has a final name
/// itself: "/work/notes" gives "/work"; "/work" gives none, since "/" has no name.
[[nodiscard]] std::optional<std::filesystem::path> named_parent(std::filesystem::path const& path);

/// Whether the path or one of its ancestors has a final name that is valid UTF-8, not empty and begins with ".";
/// names that are not valid UTF-8 never count.
[[nodiscard]] bool is_hidden_path(std::filesystem::path const& path);

} // namespace vela_engine::view::explorer
