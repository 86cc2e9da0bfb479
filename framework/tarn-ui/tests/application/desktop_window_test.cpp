// The launcher's settings driving a real window (skipped without an X display).
#include "platform/webview/shell.hpp"
#include "project_paths.hpp"
#include "tarn_ui/application/desktop.hpp"
#include "tarn_ui/post_to_ui.hpp"

#include <tarn_core/runtime/runtime.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The accessibility bus connection of GTK keeps a D-Bus buffer for the life of the process.
extern "C" char const* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled name, hence the C linkage. Each line of the
    // returned text is one pattern, matched against the frames of a leak's stack.
    return "leak:libdbus-1.so\n";
}

namespace tarn_ui::application {
namespace {

    using namespace std::chrono_literals;

    struct AcceptanceRoute {
        // The argument is ignored and the result is never empty, so the same view answers for
        // whatever address the page opens with.
        static std::optional<AcceptanceRoute> parse(std::string_view) { return AcceptanceRoute {}; }
        static platform::reactive::Node view(AcceptanceRoute const&)
        {
            return platform::reactive::Element("h1")
                .attribute("class", "title")
                .child(platform::reactive::Node::text("Vela"))
                .build();
        }
    };

    struct RootProps {
        DesktopAppContext context;
        bool operator==(RootProps const&) const = default;
    };

    platform::reactive::Node AcceptanceRoot(platform::reactive::Scope& scope, RootProps const& props)
    {
        // The context has to be on the scope before the component below it renders, because the
        // returned node carries no configuration of its own.
        scope.provide_context(props.context);
        return platform::reactive::component(DesktopApp<AcceptanceRoute>);
    }

    // The script is the body of a function and must return its answer. The expected text is
    // compared exactly with the serialized answer, so a string keeps its quotes ("\"Vela\"") while
    // a number stands bare (960).
    struct Check {
        std::string name;
        std::string script;
        std::string expected;
    };

    // Runs the checks one after another on the UI thread, each retried until it answers as expected, then closes the
    // window; a deadline ends the shell with the checks unfinished.
    class Checker : public std::enable_shared_from_this<Checker> {
    public:
        explicit Checker(std::vector<Check> checks)
            : m_checks(std::move(checks))
        {
        }

        void start(platform::webview::DesktopHost& host)
        {
            // The host is borrowed, not owned. It has to outlive every pending callback that
            // reaches it through this pointer.
            m_host = &host;
            // The timer callback only posts the quit to the UI thread. A check that never answers
            // as expected would otherwise be retried without end, since the retries have no limit
            // of their own.
            tarn_core::runtime::run_after(60s, [] { post_to_ui([] { platform::webview::quit_shell(); }); });
            next();
        }

        // Also the index of the check in progress, so after a deadline it names the check that was
        // stuck.
        std::size_t passed() const { return m_index; }
        std::string const& last_answer() const { return m_last; }
        std::optional<platform::webview::RgbaImage> const& screenshot() const { return m_screenshot; }

    private:
        // The sequence is a chain of callbacks rather than a loop: each answer either advances the
        // index and calls this again, or schedules the same check once more. Running out of checks
        // leads on to the screenshot.
        void next()
        {
            if (m_index == m_checks.size()) {
                take_screenshot();
                return;
            }
            // The callback may run after this call has returned, so it holds a shared pointer to
            // keep the checker alive. This works only because the test creates the checker with
            // make_shared.
            auto self = shared_from_this();
            m_host->evaluate_javascript(m_checks[m_index].script, [self](platform::reactive::PageAnswer answer) {
                // Failed and unexpected answers are recorded too, so that the test's failure
                // message can show what the page last said.
                self->m_last = answer.ok ? answer.value : "error: " + answer.error;
                if (answer.ok && answer.value == self->m_checks[self->m_index].expected) {
                    ++self->m_index;
                    self->next();
                    return;
                }
                // The index has not moved, so the same script runs again. Early failures are
                // normal while the page is still loading.
                self->retry([self] { self->next(); });
            });
        }

        void take_screenshot()
        {
            auto self = shared_from_this();
            m_host->snapshot([self](platform::webview::Result<platform::webview::RgbaImage> image) {
                // An image with one or two flat colours counts as not painted yet and is taken
                // again; three distinct colours are the least that is accepted.
                if (!image.is_error() && distinct_colours(image.value()) > 2) {
                    self->m_screenshot = image.release_value();
                    // Closing ends the shell: the default close behaviour.
                    self->m_host->request_close();
                    return;
                }
                self->retry([self] { self->take_screenshot(); });
            });
        }

        // The pause gives the UI thread time to load and paint between attempts. The work is
        // copied into the timer callback and then posted, so it touches the host and the members
        // on the UI thread only.
        template<typename Work> void retry(Work work)
        {
            tarn_core::runtime::run_after(20ms, [work] { post_to_ui(work); });
        }

        static std::size_t distinct_colours(platform::webview::RgbaImage const& image)
        {
            std::set<std::uint32_t> colours;
            // Four bytes make a pixel, and the bound drops an incomplete one at the end; an empty
            // image yields zero colours. Alpha is left out of the key: bytes 1, 2, 3 give 65536 +
            // 512 + 3 = 66051 whatever the fourth byte is.
            for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
                colours.insert(image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2]);
            return colours.size();
        }

        std::vector<Check> m_checks;
        std::size_t m_index = 0;
        std::string m_last;
        platform::webview::DesktopHost* m_host = nullptr;
        std::optional<platform::webview::RgbaImage> m_screenshot;
    };

    // The request is synchronous (the false argument), so status and body are ready for the return
    // statement, as in "200:hello". The address is pasted in unescaped and must not contain a
    // single quote.
    std::string fetch_script(std::string const& url)
    {
        return "const request = new XMLHttpRequest(); request.open('GET', '" + url
            + "', false); request.send(); return request.status + ':' + request.responseText;";
    }

    TEST(DesktopWindow, ConfiguredWindowRendersWithBulmaZoomAndPublicFolderThenCloses)
    {
        // Skipping comes before any file is created, so a skipped run leaves nothing behind.
        if (!platform::webview::initialize_toolkit())
            GTEST_SKIP() << "no X display can be opened (run under xvfb-run)";
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        auto project = std::filesystem::temp_directory_path() / ("desktop-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(project / "public");
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the page asks for it.
        std::ofstream(project / "public" / "hello.txt") << "hello";
        std::ofstream(project / "secret.txt") << "secret";

        // The path is spliced into a quoted TOML string below, so a quote or backslash in it would
        // change how the configuration parses.
        auto const bulma = std::string(PROJECT_NPM_MODULES_DIR) + "/bulma/css/bulma.min.css";
        auto config = std::make_shared<toml::table const>(toml::parse(R"(
[window]
title = "Launcher acceptance"
[desktop]
stylesheets = [")"
            + bulma + R"("]
[webview]
zoom = 1.25
)"));
        LaunchEnvironment environment { "Vela", project, std::nullopt, PROJECT_SOURCE_ROOT, "dev" };
        auto settings = desktop_settings(*config, environment, std::nullopt, false);

        // A missing heading answers null and is simply retried. The inner width is measured in CSS
        // pixels, so zoom shrinks it: 960 at a zoom of 1.25 covers 960 × 1.25 = 1200 unzoomed
        // pixels. In the last check %2e%2e is an encoded "..", aimed at secret.txt beside the
        // public folder, and the expected answer is a 404 with an empty body.
        auto checker = std::make_shared<Checker>(std::vector<Check> {
            { "the page shows the root's heading", "return document.querySelector('h1.title')?.textContent ?? null;",
                "\"Vela\"" },
            { "the page has the window's title", "return document.title;", "\"Launcher acceptance\"" },
            { "Bulma is served from the npm folder",
                "return getComputedStyle(document.querySelector('h1.title')).fontSize;", "\"32px\"" },
            { "the webview table's zoom applies", "return window.innerWidth;", "960" },
            { "the public folder is served", fetch_script("app://app/public/hello.txt"), "\"200:hello\"" },
            { "a request outside it is refused", fetch_script("app://app/public/%2e%2e/secret.txt"), "\"404:\"" },
        });
        platform::webview::ShellHooks hooks;
        // The hook shares ownership of the checker; the test keeps its own pointer to read the
        // results once the shell has ended.
        hooks.on_open = [checker](platform::webview::DesktopHost& host) { checker->start(host); };
        int status = platform::webview::run_shell(std::move(settings),
            platform::reactive::component(
                AcceptanceRoot, RootProps { .context = DesktopAppContext { config, project, std::nullopt } }),
            std::move(hooks));
        // Removal waits until the shell has returned, since the page reads these files while it
        // runs, and precedes the assertions, since a failed ASSERT leaves the test early.
        std::filesystem::remove_all(project);

        EXPECT_EQ(status, 0);
        // The count must match the number of checks listed above.
        EXPECT_EQ(checker->passed(), 6u) << "last answer: " << checker->last_answer() << " at check "
                                         << checker->passed();
        // This has to be fatal, because the optional is dereferenced below.
        ASSERT_TRUE(checker->screenshot().has_value());
        // The screenshot goes to the temporary folder, never into the folder the tests run in.
        auto const screenshot
            = std::filesystem::temp_directory_path() / ("launcher-window-" + std::to_string(::getpid()) + ".png");
        EXPECT_FALSE(platform::webview::save_png(*checker->screenshot(), screenshot.string()).is_error());
        std::error_code error;
        // On failure file_size returns the largest possible value, which would pass this
        // comparison, so the error code is checked as well, before remove overwrites it.
        EXPECT_GT(std::filesystem::file_size(screenshot, error), 0u);
        EXPECT_FALSE(error) << error.message();
        std::filesystem::remove(screenshot, error);
    }

} // namespace
} // namespace tarn_ui::application
