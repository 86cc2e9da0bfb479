#pragma once

#include <vela_notebook/clipboard.hpp>

#include <memory>

namespace vela_engine::extension::clipboard {

/// The window's system clipboard (GTK's, through the desktop host): text, HTML with its plain-text alternative and
/// RGBA images, written at once. Its reads wait for the clipboard's owner inside GTK's own wait, so the window's
/// event handlers read through `platform::webview::Desktop` instead (the storage explorer's paste does). Use on the
/// UI thread of a running window.
[[nodiscard]] std::unique_ptr<vela_notebook::clipboard::SystemClipboard> host_clipboard();

} // namespace vela_engine::extension::clipboard
