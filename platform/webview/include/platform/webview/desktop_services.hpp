#pragma once

#include "platform/webview/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::webview {

class DesktopHost;

/// Opens `uri` with the desktop's default application for it, without a shell: only absolute http, https, mailto
/// and file URIs are accepted. Fails with the reason, or with the desktop's error when nothing can open it.
Result<void> open_uri(std::string const& uri);

/// Opens the file or folder at `path` with its default application; fails when nothing exists there.
Result<void> open_path(std::filesystem::path const& path);

/// Puts `text` on the clipboard.
void set_clipboard_text(std::string const& text);

/// Puts `html` on the clipboard as HTML, with `text` for applications that take only text.
void set_clipboard_html(std::string const& html, std::string const& text);

/// The clipboard's text, when it holds any. Waits for the owner's answer (a nested main-loop run).
std::optional<std::string> clipboard_text();

/// The clipboard's HTML, when it offers any.
std::optional<std::string> clipboard_html();

/// One file-name filter of a file dialog: its label and shell-style patterns such as "*.vnb".
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

/// Native file dialogs, modal to `parent` when given; none when the user cancels. UI thread only.
std::optional<std::filesystem::path> choose_file_to_open(
    DesktopHost* parent, std::string const& title, std::vector<FileFilter> const& filters = {});
std::optional<std::filesystem::path> choose_file_to_save(DesktopHost* parent, std::string const& title,
    std::string const& suggested_name, std::vector<FileFilter> const& filters = {});
std::optional<std::filesystem::path> choose_folder(DesktopHost* parent, std::string const& title);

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

/// A native message dialog, modal to `parent` when given: an OK button, or Yes and No for a question. UI thread only.
MessageAnswer show_message(DesktopHost* parent, MessageKind kind, std::string const& title, std::string const& text);

} // namespace platform::webview
