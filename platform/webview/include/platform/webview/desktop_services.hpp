#pragma once

#include "platform/webview/image.hpp"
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

/// Puts `html` on the clipboard as HTML, with `text` for applications that take only text. Fails when the display
/// refuses to give the clipboard to this process.
Result<void> set_clipboard_html(std::string const& html, std::string const& text);

/// Puts `image` on the clipboard as an image. Fails for an empty image or one whose pixels are not width × height
/// × 4 bytes.
Result<void> set_clipboard_image(RgbaImage const& image);

/// The text on the clipboard, waiting for its owner to hand it over; none when it holds no text. Content this
/// process placed is answered at once; another owner's is awaited inside GTK's own wait (events of the loop run
/// meanwhile), so event handlers of the window read through `Desktop::read_clipboard_text` instead.
std::optional<std::string> wait_for_clipboard_text();

/// The image on the clipboard in RGBA, waiting as `wait_for_clipboard_text` does; none when it holds no image.
std::optional<RgbaImage> wait_for_clipboard_image();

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
