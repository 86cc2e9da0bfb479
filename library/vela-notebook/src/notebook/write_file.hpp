#pragma once

#include <vela_notebook/error.hpp>

#include <filesystem>
#include <string_view>

namespace vela_notebook::notebook {

/// Writes `content` to a new temporary file in the folder of `path`, flushes it to disk and renames it over `path`,
/// so that a crash mid-write leaves the old file or the new one, never a truncated one. Fails with the system's
/// error text; the temporary file is then removed.
[[nodiscard]] Result<void> write_file_atomically(std::filesystem::path const& path, std::string_view content);

} // namespace vela_notebook::notebook
