#pragma once

#include "platform/reactive/browser_host.hpp"
#include "platform/reactive/node.hpp"

#include <functional>
#include <string_view>

namespace platform::webview {

/// For the tools that serve pages to the browser tests: serves the page that `make_root` makes on a browser host on
/// the loopback interface, prints the page's address as the first line of standard output and runs a GLib loop until
/// standard input closes. `make_root` gets the "token=..." query that every request of the page (a stylesheet link
/// among them) must carry. Returns 0, or 1 after printing the host's error to standard error when it cannot start.
int serve_page_until_input_closes(platform::reactive::BrowserHostOptions options,
    std::function<platform::reactive::Node(std::string_view token)> const& make_root);

} // namespace platform::webview
