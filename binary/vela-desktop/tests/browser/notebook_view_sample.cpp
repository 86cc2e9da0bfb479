// Serves the active notebook view to a browser on the loopback interface, for tests/browser/notebook_view.test.mjs:
// a notebook of a few highlighted cells below the window's shared state, with the application's stylesheet. Prints
// the page's address on its first line of output and runs until its standard input closes.
#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/active_notebook.hpp>

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/highlight/highlight.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/base/file.hpp>
#include <platform/reactive/browser_host.hpp>
#include <platform/reactive/runtime.hpp>
#include <platform/reactive/worker_pool.hpp>
#include <platform/webview/desktop.hpp>
#include <platform/webview/fake_desktop_services.hpp>
#include <platform/webview/glib_loop.hpp>

#include <project_paths.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace {

using platform::reactive::Element;
using platform::reactive::Node;
using vela_notebook::cell::CellInput;
using vela_notebook::cell::CellType;

// A cell item's rows side by side with its action strip, as the window lays them out.
constexpr std::string_view layout_rules = R"css(
.container { padding: 1rem; }
.cell-container { display: flex; gap: 0.5rem; margin-bottom: 0.75rem; }
.cell-block { flex: 1; min-width: 0; }
.input-container, .output-container { display: flex; gap: 0.5rem; align-items: flex-start; }
.input-block, .output-block { flex: 1; min-width: 0; }
.output-label button { border: none; background: none; }
.cell-action { display: flex; flex-direction: column; align-items: center; }
)css";

// Both pointers are borrowed from `main`, whose locals own the objects and must outlive the
// runtime that renders with these props.
struct SampleProps {
    platform::webview::Desktop* desktop = nullptr;
    vela_notebook::cell::EvaluationService* evaluations = nullptr;
    std::filesystem::path data_dir;
    std::string stylesheet;

    // The defaulted comparison checks the pointers by address and the folder and stylesheet by
    // value, so a change inside the desktop or the evaluation service leaves two props equal.
    bool operator==(SampleProps const&) const = default;
};

// The sample notebook: an SQL cell and a value cell that have run, and a Markdown cell.
vela_notebook::workspace::Workspace sample_workspace(vela_notebook::cell::EvaluationService& evaluations)
{
    vela_notebook::workspace::Workspace workspace;
    auto& notebook = workspace.active_notebook();
    // Returns the new cell's id, so that a caller can go on to run the cell. The id is made first
    // because both `add_cell` and the caller need it.
    auto const add = [&](CellType type, std::string source) {
        auto const id = vela_notebook::notebook::CellId::now_v7();
        notebook.add_cell(id, CellInput::from_kind(type, std::move(source)));
        return id;
    };
    add(CellType::Sql, "select name, count(*) as visits\nfrom 'visits.csv'\nwhere day >= '2026-01-01'\ngroup by name");
    // The inner `add` finishes before `execute_cell` starts, so the cell is already in the
    // notebook when its id is looked up. The evaluation goes through the service that the view
    // later gets from its context.
    notebook.execute_cell(
        add(CellType::Value, "{\"planet\": \"Mars\", \"moons\": [\"Phobos\", \"Deimos\"]}"), evaluations);
    add(CellType::Markdown, "# Results\n\nThe *visits* per name, with $e^{i\\pi} + 1 = 0$.");
    return workspace;
}

// Builds the page's root: it provides the contexts first, since the notebook view below is created
// without props and has to find the desktop, the evaluations and the layout state through the
// scope.
Node Sample(platform::reactive::Scope& scope, SampleProps const& props)
{
    scope.provide_context(platform::webview::DesktopContext { props.desktop });
    scope.provide_context(vela_engine::view::layout::Evaluations { props.evaluations });
    vela_engine::view::layout::provide_layout_contexts(scope, [&] {
        // Static, so the store outlives this callback, which only passes it to the loader by
        // reference.
        static vela_engine::extension::init::SettingsStore store;
        vela_engine::extension::init::SystemDefaults defaults;
        // Loading the settings writes files into the data folder. Pointing both folders at the
        // run's temporary one keeps the sample away from the user's own settings.
        defaults.data_dir = props.data_dir;
        defaults.project_dir = props.data_dir;
        // A fixed answer spares the loader a query of the real desktop. It does not decide how the
        // page looks, because `theme_mode` is set separately below.
        defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
        vela_engine::view::layout::LayoutSeed seed(vela_engine::extension::init::AppInit::load(defaults, store));
        seed.workspace = sample_workspace(*props.evaluations);
        // The window follows the highlighter's theme, which `VELA_WINDOW_THEME` sets for the run.
        seed.theme_mode
            = vela_notebook::highlight::is_dark_window_theme() ? tarn_ui::ThemeMode::Dark : tarn_ui::ThemeMode::Light;
        return seed;
    });
    // The inline rules come after the linked stylesheet, so where both style the same class with
    // equal specificity, such as `.container`, the inline ones win.
    return Element("div")
        .attribute("class", "container")
        .child(Element("link").attribute("rel", "stylesheet").attribute("href", props.stylesheet).build())
        .child(Element("style").child(Node::text(std::string(layout_rules))).build())
        .child(platform::reactive::component(vela_engine::view::notebook::ActiveNotebook))
        .build();
}

} // namespace

int main()
{
    // A file that cannot be read becomes an empty string, so the check below catches a missing and
    // an empty stylesheet alike, before any folder is created.
    std::string const bulma
        = platform::base::read_file(PROJECT_NPM_MODULES_DIR "/bulma/css/bulma.min.css").value_or(std::string());
    if (bulma.empty()) {
        std::fprintf(stderr, "fail to read the stylesheet\n");
        return 1;
    }
    // The process id in the name keeps two samples running at the same time out of each other's
    // folder.
    auto const data_dir
        = std::filesystem::temp_directory_path() / ("notebook_view_sample_" + std::to_string(::getpid()));
    std::filesystem::create_directories(data_dir);

    platform::webview::GlibLoop loop;
    // The views send their highlighting and parsing here, as in the window; declared after the loop they post to.
    platform::reactive::WorkerPool workers(2);
    platform::reactive::BrowserHostOptions options;
    options.title = "Notebook view";
    // The handler holds a reference to `bulma` and returns a copy for each request. The string is
    // declared before the host, so it is destroyed after it.
    options.routes.push_back({ "/bulma.css", "text/css; charset=utf-8", [&bulma] { return bulma; } });
    std::string error;
    auto host = platform::reactive::BrowserHost::start(loop, std::move(options), error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    vela_notebook::cell::EvaluatorRegistry registry;
    // The evaluators have to be registered before the next line moves the registry into the
    // service.
    vela_notebook::cell::register_builtin_evaluators(registry);
    vela_notebook::cell::EvaluationService evaluations(std::move(registry));
    platform::webview::FakeDesktopServices services;
    platform::webview::Desktop desktop(loop, services, platform::webview::WindowStatus { .title = "Vela" });

    auto const url = host->url();
    // Takes everything from `token=` to the end of the address: one ending in `?token=abc` gives
    // `token=abc`, and the stylesheet is then requested as `/bulma.css?token=abc`. The address
    // must contain `token=`, since otherwise `find` returns `npos` and `substr` throws.
    auto const token = url.substr(url.find("token="));
    platform::reactive::Runtime runtime(loop, *host,
        platform::reactive::Node::fragment({ platform::reactive::component(&tarn_ui::icon::IconSprite),
            platform::reactive::component(Sample,
                SampleProps { .desktop = &desktop,
                    .evaluations = &evaluations,
                    .data_dir = data_dir,
                    .stylesheet = "/bulma.css?" + token }) }));
    runtime.set_worker_pool(workers);
    host->attach(runtime);
    std::printf("%s\n", url.c_str());
    // Standard output is buffered in full when it is a pipe, so without the flush a test reading
    // the first line would wait for an address that never arrives.
    std::fflush(stdout);

    // `fgetc` blocks, so the wait for the end of input needs a thread of its own. It posts the
    // quit to the loop instead of calling it from here, and the `jthread` joins when `main`
    // returns.
    std::jthread stdin_watch([&loop] {
        while (std::fgetc(stdin) != EOF) { }
        loop.post([&loop] { loop.quit(); });
    });
    loop.run();
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // turn a finished run into a failure.
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    return 0;
}
