#pragma once

#include <platform/base/result.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::base {

/// Why a file could not be read or written: the system's error number and the text "fail to read `<path>`: <reason>"
/// (or "fail to write …"), which names the file asked for (never a temporary) and the system's reason.
struct FileError {
    int number { 0 };
    std::string message;

    [[nodiscard]] std::string const& to_string() const { return message; }
    /// The system's reason alone ("No such file or directory"), for callers that name the file their own way.
    [[nodiscard]] std::string reason() const { return std::error_code(number, std::generic_category()).message(); }
};

/// Who may read a file that `replace_file` writes.
enum class FileAccess : std::uint8_t {
    /// The permission bits of the file replaced; a new file gets 0666 less the umask.
    Kept,
    /// Its owner only (0600), whatever the replaced file allowed: for settings, keys and copies that may hold secrets.
    /// The temporary is private from its creation, so no other user can read the content at any moment.
    Private,
};

/// Replaces the file at `path` with `content` so that a crash at any moment leaves either the old file or the whole
/// new one: the content goes to a hidden temporary file beside it (".<name>.tmp-XXXXXX"), is flushed to disk and
/// renamed over `path`, and the folder is flushed after the rename. The permission bits follow `access`. A final
/// symbolic link at `path` is replaced, never followed. Stale temporaries of `path` are removed first. On failure
/// nothing is left behind and `path` is as it was.
[[nodiscard]] Result<void, FileError> replace_file(
    std::filesystem::path const& path, std::string_view content, FileAccess access = FileAccess::Kept);

/// The whole content of the file at `path`, as it is on disk (no text check). With `size_limit`, a larger file fails
/// with `EFBIG` ("fail to read `<path>`: it holds more than <limit> bytes") before it is read. A missing file, a folder
/// (`EISDIR`) or a failed read fails with the system's reason.
[[nodiscard]] Result<std::string, FileError> read_file(
    std::filesystem::path const& path, std::optional<std::uint64_t> size_limit = std::nullopt);

/// `read_file` as bytes, for callers that hand the content on as binary data.
[[nodiscard]] Result<std::vector<std::uint8_t>, FileError> read_file_bytes(
    std::filesystem::path const& path, std::optional<std::uint64_t> size_limit = std::nullopt);

/// Removes the temporaries of `path` that a `replace_file` killed in the middle left beside it (files named by that
/// pattern only); what cannot be removed stays. Never fails. Programs call it at start for the files they replace, so
/// a crash leaves no copy behind for longer than until the next start.
void remove_stale_temporaries(std::filesystem::path const& path);

} // namespace platform::base
