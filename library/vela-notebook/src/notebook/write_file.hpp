#pragma once

#include <vela_notebook/error.hpp>

#include <platform/base/file.hpp>

#include <filesystem>
#include <string_view>

namespace vela_notebook::notebook {

/// Writes `content` to `path` through `platform::base::replace_file`: a crash mid-write leaves the old file or the new
/// one, never a truncated one, the permission bits follow `access` (by default those of the file replaced), and stale
/// temporaries of earlier killed writes go. Fails with the system's error text; no temporary file is left.
[[nodiscard]] Result<void> write_file_atomically(std::filesystem::path const& path, std::string_view content,
    platform::base::FileAccess access = platform::base::FileAccess::Kept);

} // namespace vela_notebook::notebook
