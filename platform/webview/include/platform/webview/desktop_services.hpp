#pragma once

#include "platform/webview/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::webview {

/// Opens `uri` with the desktop's default application for it, without a shell: only absolute http, https, mailto
/// and file URIs are accepted. Fails with the reason, or with the desktop's error when nothing can open it.
Result<void> open_uri(std::string const& uri);

/// Opens the file or folder at `path` with its default application; fails when nothing exists there.
Result<void> open_path(std::filesystem::path const& path);

/// Puts `text` on the clipboard.
void set_clipboard_text(std::string const& text);

/// Puts `html` on the clipboard as HTML, with `text` for applications that take only text.
void set_clipboard_html(std::string const& html, std::string const& text);

// Dialogs and clipboard reads are the window's asynchronous services (`DesktopServices`, `Desktop`).

/// One file-name filter of a file dialog: its label and shell-style patterns such as "*.vnb".
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

enum class MessageKind : std::uint8_t {
    Info,
    Warning,
    Error,
    Question,
};

enum class MessageAnswer : std::uint8_t {
    Ok,
    Cancel,
    Yes,
    No,
    /// The dialog was closed without a button.
    Closed,
};

} // namespace platform::webview
