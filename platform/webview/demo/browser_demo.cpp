// Serves the demo application to a browser on the loopback interface and prints the page's address on its first
// line of output. A second page, /mirror, gives the markup that the in-process fake page builds from the same
// batches, so a test can compare the browser's DOM with it. Runs until its standard input closes.
#include "demo_app.hpp"

#include "platform/reactive/browser_host.hpp"
#include "platform/reactive/fake_page.hpp"
#include "platform/reactive/runtime.hpp"
#include "platform/webview/glib_loop.hpp"

#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace platform::reactive;

// Sends every batch to the browser and applies it to a fake page too.
class MirroredConnection final : public PageConnection {
public:
    MirroredConnection(PageConnection& page, FakePage& mirror) : m_page(page), m_mirror(mirror) { }
    void send(std::string message) override
    {
        m_mirror.send(message);
        m_page.send(std::move(message));
    }

private:
    PageConnection& m_page;
    FakePage& m_mirror;
};

} // namespace

int main()
{
    platform::webview::GlibLoop loop;
    // The mirror answers nobody: only the browser's answers reach the runtime.
    FakePage mirror([](std::string) { });
    BrowserHostOptions options;
    options.title = "Reactive demo";
    options.routes.push_back({ "/mirror", "text/html; charset=utf-8", [&mirror] { return mirror.html(); } });
    std::string error;
    auto host = BrowserHost::start(loop, std::move(options), error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    MirroredConnection connection(*host, mirror);
    Runtime runtime(loop, connection, demo::demo_app());
    host->attach(runtime);
    std::printf("%s\n", host->url().c_str());
    std::fflush(stdout);

    std::jthread stdin_watch([&loop] {
        while (std::fgetc(stdin) != EOF) {
        }
        loop.post([&loop] { loop.quit(); });
    });
    loop.run();
    return 0;
}
