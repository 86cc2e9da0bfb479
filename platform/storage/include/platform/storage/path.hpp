#pragma once

#include <optional>
#include <platform/storage/result.hpp>
#include <string>
#include <string_view>

namespace platform::storage {

/// The key a service uses for `path`: leading, repeated and "." parts dropped, a trailing "/" kept for a folder, the
/// empty text for the root. Fails with `InvalidPath` for a ".." part (it would leave the service root) or a NUL byte.
[[nodiscard]] Result<std::string> normalize_path(std::string_view path);

/// Whether two paths name the same stored path after `normalize_path`; false when either is refused.
[[nodiscard]] bool same_path(std::string_view left, std::string_view right);

/// The last part of a "/"-separated path with trailing "/" and "." parts passed over: "a/b/" and "a/b/." give "b".
/// None for an empty path, a bare "/" and a path whose last part is "..".
[[nodiscard]] std::optional<std::string_view> path_name(std::string_view path);

} // namespace platform::storage
