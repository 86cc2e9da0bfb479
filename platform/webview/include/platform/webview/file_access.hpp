#pragma once

#include "platform/webview/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::webview {

/// Decodes the %XX escapes of `text` once ("%252e" gives "%2e"); fails on a malformed escape.
Result<std::string> percent_decode(std::string_view text);

/// The relative path that a request path names: percent-decoded once, then refused when it is empty, begins with
/// "/" or "~", holds a NUL or a backslash, or has an empty, "." or ".." component.
Result<std::filesystem::path> checked_relative_path(std::string_view raw);

/// The canonical form of `path` (symbolic links resolved) when it exists and lies within the canonical `root`.
Result<std::filesystem::path> contained_path(std::filesystem::path const& path, std::filesystem::path const& root);

/// The canonical form of `path` when it exists and lies within one of `roots`.
Result<std::filesystem::path> contained_in_any(
    std::filesystem::path const& path, std::vector<std::filesystem::path> const& roots);

/// The media type a file is served with, by its extension alone (case-insensitive): the types of the page's own
/// resources (styles, scripts, pages, images, fonts, JSON, text, WebAssembly), "application/octet-stream" for any
/// other. Never the content: a file is never served as something its name does not say.
[[nodiscard]] std::string_view content_type_of(std::filesystem::path const& path);

/// The whole content of the regular file at `path`.
Result<std::vector<std::uint8_t>> read_file_bytes(std::filesystem::path const& path);

} // namespace platform::webview
