/*
 * Runs a reactive page for a browser for as long as standard input stays open. One call owns the
 * loop, the host started on it and the runtime that renders into it, and prints the page's URL on
 * standard output.
 */
#include "platform/webview/served_page.hpp"

#include "platform/reactive/runtime.hpp"
#include "platform/webview/glib_loop.hpp"

#include <cstdio>
#include <string>
#include <thread>

namespace platform::webview {

int serve_page_until_input_closes(platform::reactive::BrowserHostOptions options,
    std::function<platform::reactive::Node(std::string_view token)> const& make_root)
{
    GlibLoop loop;
    std::string error;
    auto host = platform::reactive::BrowserHost::start(loop, std::move(options), error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto const url = host->url();
    // Keeps the `token=` name along with the value.
    auto const token = url.substr(url.find("token="));
    platform::reactive::Runtime runtime(loop, *host, make_root(token));
    host->attach(runtime);
    std::printf("%s\n", url.c_str());
    // A piped stdout is buffered in full, so a reader would otherwise wait for the URL while the
    // loop runs.
    std::fflush(stdout);

    // Declared after the loop, so joined before the loop it posts to is destroyed.
    std::jthread input_watch([&loop] {
        while (std::fgetc(stdin) != EOF) { }
        loop.post([&loop] { loop.quit(); });
    });
    loop.run();
    return 0;
}

} // namespace platform::webview
