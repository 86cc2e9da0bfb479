// Shows the demo application in a desktop window. With --self-test it drives the page through the web view's own
// script evaluation (the counter must show, a click must count, an inline script must be refused) and exits with
// 0 when everything held, 1 otherwise or after a deadline.
#include "demo_app.hpp"

#include "platform/reactive/runtime.hpp"
#include "platform/webview/desktop_host.hpp"
#include "platform/webview/glib_loop.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::reactive::PageAnswer;

// Covers the whole run of checks, not each one.
constexpr auto deadline = 60s;
constexpr auto retry_interval = 50ms;

// One check of the self-test: a script whose JSON answer must equal `expected`, retried until the deadline
// (the page may still be loading or applying a batch).
struct Check {
    std::string_view name;
    std::string script;
    // JSON text, so an expected string keeps its quotes: "Count: 0" with the quotes included.
    std::string expected;
};

// Runs the checks one after another on the loop: an answer that matches moves to the next check,
// any other asks again after a pause. The callbacks hold this object's address, so it must outlive
// the loop's run.
class SelfTest {
public:
    SelfTest(platform::webview::GlibLoop& loop, platform::webview::DesktopHost& host, std::vector<Check> checks)
        : m_loop(loop)
        , m_host(host)
        , m_checks(std::move(checks))
    {
    }

    void start()
    {
        m_loop.start_timer(std::chrono::duration_cast<std::chrono::milliseconds>(deadline), [this] {
            // The index counts from zero, so a run stuck on the third check reports 2.
            std::fprintf(stderr, "self-test: deadline passed at check %zu\n", m_index);
            finish(1);
        });
        run_current();
    }

    int exit_code() const { return m_exit_code; }

private:
    void run_current()
    {
        // Reaching the end is the only way to pass, and an empty list passes at once.
        if (m_index == m_checks.size()) {
            std::printf("self-test: %zu checks passed\n", m_checks.size());
            finish(0);
            return;
        }
        auto const& check = m_checks[m_index];
        m_host.evaluate_javascript(check.script, [this](PageAnswer answer) {
            // Still the check that was sent, since the index moves only here and the next script
            // goes out only after this answer.
            auto const& current = m_checks[m_index];
            if (answer.ok && answer.value == current.expected) {
                std::printf("self-test: %.*s\n", static_cast<int>(current.name.size()), current.name.data());
                ++m_index;
                run_current();
                return;
            }
            // A script error and a wrong value are treated alike, as either may only mean that the
            // page is not ready. A lasting failure therefore shows up at the deadline, with this
            // text in the report.
            m_last = answer.ok ? answer.value : answer.error;
            m_loop.start_timer(retry_interval, [this] { run_current(); });
        });
    }

    void finish(int code)
    {
        // The first result stands; a later call changes neither the exit code nor the loop.
        if (m_finished)
            return;
        m_finished = true;
        m_exit_code = code;
        if (code != 0)
            std::fprintf(stderr, "self-test: last answer %s\n", m_last.c_str());
        m_loop.quit();
    }

    platform::webview::GlibLoop& m_loop;
    platform::webview::DesktopHost& m_host;
    std::vector<Check> m_checks;
    std::size_t m_index = 0;
    std::string m_last;
    bool m_finished = false;
    // Starts as failure, so closing the window before the checks end makes the self-test exit with
    // 1.
    int m_exit_code = 1;
};

} // namespace

int main(int argc, char** argv)
{
    // Read before gtk_init, which may remove arguments it recognises from argv.
    bool self_test = argc > 1 && std::string_view(argv[1]) == "--self-test";
    gtk_init(&argc, &argv);
    platform::webview::GlibLoop loop;
    platform::webview::DesktopWindowOptions options;
    options.window.title = "Reactive demo";
    options.window.width = 900;
    options.window.height = 700;
    platform::webview::DesktopHost host(loop, options);
    // The runtime needs the host as its connection and the host needs the runtime, so the host is
    // built first and attached afterwards.
    platform::reactive::Runtime runtime(loop, host, platform::reactive::demo::demo_app());
    host.attach(runtime);
    // The plus sign turns the lambda into a plain function pointer for G_CALLBACK; it cannot
    // capture, so the loop comes in as user data. Returning TRUE stops GTK from destroying the
    // window, which the host still uses.
    g_signal_connect(host.window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        static_cast<platform::webview::GlibLoop*>(data)->quit();
        return TRUE;
    }),
        &loop);
    host.show();

    // Scripts may run many times, so each must bear repeating. The first gives null until the
    // counter exists, which does not match and is retried. The second clicks only once by setting
    // a flag on window; without it, a retry while the page still showed 0 would click again and
    // the count could pass 1.
    SelfTest test(loop, host,
        {
            { "the counter is shown", "return document.querySelector('span.count')?.textContent ?? null;",
                "\"Count: 0\"" },
            { "a click counts",
                "if (!window.clickedOnce) {"
                "  window.clickedOnce = true;"
                "  document.querySelector('button.increment').click();"
                "}"
                "return document.querySelector('span.count').textContent;",
                "\"Count: 1\"" },
            { "inline scripts are refused",
                "const script = document.createElement('script');"
                "script.textContent = 'window.inlineRan = true';"
                "document.head.appendChild(script);"
                "return window.inlineRan === undefined;",
                "true" },
            { "the page carries no runtime ids", "return document.querySelectorAll('[data-id],[id]').length;", "1" },
        });
    if (self_test)
        test.start();
    // Returns once finish or the close handler has called quit.
    loop.run();
    return self_test ? test.exit_code() : 0;
}
