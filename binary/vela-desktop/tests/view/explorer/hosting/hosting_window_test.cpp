// The hosted-storage tree of a bucket-like folder in a real window (skipped without an X display): the rows show with
// their styles in the light and the dark scheme. With VELA_SCREENSHOT_DIR set, the window's pictures are kept there.
#include "view/explorer/hosting/hosting_host.hpp"

#include <vela_engine/view/explorer/hosting/tree.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/application/desktop.hpp>
#include <tarn_ui/post_to_ui.hpp>

#include <tarn_core/runtime/runtime.hpp>

#include <platform/webview/image.hpp>
#include <platform/webview/shell.hpp>

#include <gtest/gtest.h>
#include <project_paths.hpp>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vela_engine::view::explorer::hosting {
namespace {

    using namespace std::chrono_literals;
    namespace hosting = vela_engine::view::explorer::hosting;

    // One step of the run: a script that must answer `expected` (retried until it does), or a picture of the window.
    struct Step {
        // Left empty in a picture step, where neither text is read. For a script step it is the
        // body of a function, so it has to `return` its answer.
        std::string script;
        // Compared byte for byte with the answer's JSON text, so a text answer carries its quotes:
        // a script returning docs is matched by "\"docs\"", a boolean by "true".
        std::string expected;
        bool picture = false;
    };

    // Runs the steps one after another as a chain of callbacks. Each pending callback holds a
    // shared pointer to this object, which keeps it alive between steps; shared_from_this() needs
    // that owner, so it must be created with make_shared.
    class WindowSteps : public std::enable_shared_from_this<WindowSteps> {
    public:
        explicit WindowSteps(std::vector<Step> steps)
            : m_steps(std::move(steps))
        {
        }

        // Must run before any step does: next() and its callbacks use m_host without checking it
        // for null.
        void start(platform::webview::DesktopHost& host)
        {
            m_host = &host;
            // The deadline of the whole run. retry() has no limit of its own, so a step that keeps
            // answering wrongly would otherwise hold the window open; quitting here lets the test
            // go on to report the step it stuck at.
            tarn_core::runtime::run_after(60s, [] { tarn_ui::post_to_ui([] { platform::webview::quit_shell(); }); });
            next();
        }

        // The index moves on only when a step succeeds, so this is both the number of steps passed
        // and, after a run that stopped early, the index of the step that held it up.
        std::size_t done() const { return m_index; }
        std::string const& last_answer() const { return m_last; }
        std::vector<platform::webview::RgbaImage> const& pictures() const { return m_pictures; }

    private:
        void next()
        {
            // Past the last step the window is asked to close, so a successful run ends at once
            // and does not wait for the 60 second deadline.
            if (m_index == m_steps.size()) {
                m_host->request_close();
                return;
            }
            // Captured by the callbacks below, which run after this method has returned.
            auto self = shared_from_this();
            if (m_steps[m_index].picture) {
                m_host->snapshot([self](platform::webview::Result<platform::webview::RgbaImage> image) {
                    // A picture that could not be taken is tried again like a wrong answer, but
                    // leaves m_last as it was, so the last answer reported may belong to an
                    // earlier script.
                    if (image.is_error())
                        return self->retry();
                    self->m_pictures.push_back(image.release_value());
                    ++self->m_index;
                    self->next();
                });
                return;
            }
            m_host->evaluate_javascript(m_steps[m_index].script, [self](reactive::PageAnswer answer) {
                // Kept before the comparison, so that a mismatch or a script error can be quoted
                // in the test's failure message.
                self->m_last = answer.ok ? answer.value : "error: " + answer.error;
                if (answer.ok && answer.value == self->m_steps[self->m_index].expected) {
                    ++self->m_index;
                    self->next();
                    return;
                }
                self->retry();
            });
        }

        // Runs the same step again 30 ms later, going back through the UI queue because next()
        // talks to the window. A script may therefore run more than once, until the page has
        // rendered what it looks for.
        void retry()
        {
            auto self = shared_from_this();
            tarn_core::runtime::run_after(30ms, [self] { tarn_ui::post_to_ui([self] { self->next(); }); });
        }

        std::vector<Step> m_steps;
        std::size_t m_index = 0;
        std::string m_last;
        // Borrowed from the shell, which hands it over in on_open; null until start().
        platform::webview::DesktopHost* m_host = nullptr;
        std::vector<platform::webview::RgbaImage> m_pictures;
    };

    struct WindowRootProps {
        std::filesystem::path settings_folder;
        std::shared_ptr<vela_engine::testing::RecordedStorage> storage;
        vela_engine::extension::init::SettingsStore* store = nullptr;
    };

    // Provides the layout contexts and the hosting services before the tree is built below them,
    // so the component finds both in its scope. The settings store is borrowed through a raw
    // pointer and has to outlive the window.
    Node WindowRoot(Scope& scope, WindowRootProps const& props)
    {
        vela_engine::view::layout::provide_layout_contexts(scope, [&] {
            vela_engine::view::layout::LayoutSeed seed(
                vela_engine::testing::load_test_settings(props.settings_folder, *props.store));
            // Gives the requests a scheme to carry; the requests themselves are answered by the
            // recorded storage passed in the props.
            EXPECT_FALSE(seed.app_init.set("Storage", "scheme", "fs").is_error());
            return seed;
        });
        // The first function sends each request to the test's storage; the second accepts its text
        // and reports success without doing anything.
        scope.provide_context(hosting::HostingServices {
            [storage = props.storage](vela_notebook::value::Dict request) { return storage->run(std::move(request)); },
            [](std::string const&) -> tarn_core::Result<void> { return {}; } });
        return Element("div")
            .attribute("class", "section")
            .attribute("style", "max-width: 22rem")
            .child(component(&hosting::ViewHostingFiles, hosting::ViewHostingFilesProps { .root_path = "/dev/abc/" }))
            .build();
    }

    // The names of the rows in document order, as a JSON text.
    constexpr char const* shown_rows = "return [...document.querySelectorAll('.folder-node > span:last-child, "
                                       ".file-node > span:last-child')].map((e) => e.textContent).join(',');";

    TEST(HostingWindow, ShowsTheTreeOfABucketLikeFolder)
    {
        // Checked before any folder or window is set up, so a machine without a display skips the
        // test instead of failing it.
        if (!platform::webview::initialize_toolkit())
            GTEST_SKIP() << "no X display can be opened (run under xvfb-run)";
        test_support::TemporaryFolder bucket;
        bucket.write("docs/report.pdf", "%PDF");
        bucket.write("docs/2024/summary.md", "# 2024");
        bucket.write("docs/notes.vela", "");
        bucket.write("images/cat.png", "png");
        bucket.write("README.md", "# Bucket");
        bucket.write("data.csv", "a,b");
        test_support::TemporaryFolder settings;
        vela_engine::extension::init::SettingsStore store;
        auto storage = vela_engine::testing::RecordedStorage::local_folder(bucket.path());

        // Text of a TOML array with absolute paths, spliced into the configuration below, so the
        // rows get their real styles wherever the test is run from.
        auto const stylesheets = "[\"" + std::string(PROJECT_NPM_MODULES_DIR) + "/bulma/css/bulma.min.css\", \""
            + std::string(PROJECT_SOURCE_ROOT) + "/config/style/file-tree.css\"]";
        auto const config = toml::parse("[window]\ntitle = \"Hosted storage\"\nwidth = 480\nheight = 420\n[desktop]\n"
                                        "stylesheets = "
            + stylesheets + "\n");
        tarn_ui::application::LaunchEnvironment environment { "Vela", settings.path(), std::nullopt,
            PROJECT_SOURCE_ROOT, "prod" };
        auto options = tarn_ui::application::desktop_settings(config, environment, std::nullopt, false);

        // Six scripts and three pictures. Row 0 of `.folder-node` is the root's own row, so the
        // click on index 1 opens "docs", and the script after it waits until the three entries of
        // "docs" appear between "docs" and "images".
        auto steps = std::make_shared<WindowSteps>(std::vector<Step> {
            { shown_rows, "\"docs,images,README.md,data.csv\"" },
            { "document.querySelectorAll('.folder-node')[1].click(); return true;", "true" },
            { shown_rows, "\"docs,2024,notes.vela,report.pdf,images,README.md,data.csv\"" },
            // A sub-folder's row and the files beside it line up, one step in from their folder's row.
            { "const x = (q) => Math.round(document.querySelector(q).getBoundingClientRect().left); "
              "return [x('.file-tree-root > .folder-node') < x('.file-tree-root > .file-tree > .folder-node'), "
              "x('.file-tree-root > .file-tree > .folder-node') === x('.file-tree-root > .file-node')];",
                "[true,true]" },
            { {}, {}, true },
            // The folder's menu as the pointer opens it.
            { "document.querySelector('.file-tree-root > .file-tree .node-action').classList.add('is-active'); "
              "return document.querySelector('.node-action.is-active .dropdown-menu').getBoundingClientRect().height > "
              "0;",
                "true" },
            { {}, {}, true },
            { "document.querySelector('.node-action.is-active').classList.remove('is-active'); "
              "document.documentElement.dataset.theme = 'dark'; return true;",
                "true" },
            { {}, {}, true },
        });
        platform::webview::ShellHooks hooks;
        // The hook holds its own share of the steps; the one kept in the test stays readable after
        // run_shell() has returned.
        hooks.on_open = [steps](platform::webview::DesktopHost& host) { steps->start(host); };
        int const status = platform::webview::run_shell(std::move(options),
            component(WindowRoot,
                WindowRootProps { .settings_folder = settings.path() / "data", .storage = storage, .store = &store }),
            std::move(hooks));

        EXPECT_EQ(status, 0);
        // Stops here when a step was not reached, naming its index and the last answer. The number
        // has to follow the list of steps above.
        ASSERT_EQ(steps->done(), 9U) << "last answer: " << steps->last_answer() << " at step " << steps->done();
        ASSERT_EQ(steps->pictures().size(), 3U);
        char const* keep = std::getenv("VELA_SCREENSHOT_DIR");
        // Without the variable the pictures go to the test's temporary settings folder, so saving
        // them is tested either way.
        auto const folder = keep ? std::filesystem::path(keep) : settings.path();
        for (std::size_t i = 0; i < steps->pictures().size(); ++i) {
            // In the order in which the picture steps run. The check for three pictures above
            // keeps the index inside this array.
            char const* const names[] = { "light", "menu", "dark" };
            auto const path = folder / ("hosting-tree-" + std::string(names[i]) + ".png");
            EXPECT_FALSE(platform::webview::save_png(steps->pictures()[i], path).is_error());
            EXPECT_GT(std::filesystem::file_size(path), 0U);
        }
    }

} // namespace
} // namespace vela_engine::view::explorer::hosting
