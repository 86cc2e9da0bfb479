#pragma once

#include "platform/webview/result.hpp"

#include <filesystem>

namespace platform::webview {

/// Hands a local file or folder to the desktop's default handler for its type (a folder opens in the file manager),
/// as a file URI: no shell sees the path, so no character of it is interpreted. Returns once the launch has been
/// handed over; fails with the desktop's message when no handler takes it or the path is not absolute.
Result<void> open_with_system(std::filesystem::path const& path);

} // namespace platform::webview
