#pragma once

#include <filesystem>
#include <platform/base/result.hpp>
#include <string>
#include <string_view>

namespace platform::base {

/// Why a file could not be written: the system's error number and the text "fail to write `<path>`: <reason>",
/// which names the file written (never a temporary) and the system's reason.
struct FileError {
    int number { 0 };
    std::string message;

    [[nodiscard]] std::string const& to_string() const { return message; }
};

/// Replaces the file at `path` with `content` so that a crash at any moment leaves either the old file or the whole
/// new one: the content goes to a hidden temporary file beside it (".<name>.tmp-XXXXXX"), is flushed to disk and
/// renamed over `path`, and the folder is flushed after the rename. The file keeps the permission bits of the file it
/// replaces; a new file gets 0666 less the umask. A final symbolic link at `path` is replaced, never followed. Stale
/// temporaries of `path` are removed first. On failure nothing is left behind and `path` is as it was.
[[nodiscard]] Result<void, FileError> replace_file(std::filesystem::path const& path, std::string_view content);

/// Removes the temporaries of `path` that a `replace_file` killed in the middle left beside it (files named by that
/// pattern only); what cannot be removed stays. Never fails.
void remove_stale_temporaries(std::filesystem::path const& path);

} // namespace platform::base
