// Serves the dashboard's project and task panels to a browser on the loopback interface, for the browser test of the
// work-tracking cards: a user of its own on a database in a temporary folder, a working folder holding the active
// notebook's file, and message boxes that answer OK. Prints the page's address on its first line of output and runs
// until its standard input closes. The stylesheets come from the checkout.

#include <vela_engine/extension/manager.hpp>
#include <vela_engine/model/project.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/user/project.hpp>
#include <vela_engine/view/user/task.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <tarn_core/datetime/date_time.hpp>

#include <platform/base/file.hpp>
#include <platform/reactive/browser_host.hpp>
#include <platform/reactive/runtime.hpp>
#include <platform/webview/desktop.hpp>
#include <platform/webview/glib_loop.hpp>

#include <project_paths.hpp>
#include <support/layout_host.hpp>
#include <test_support/recording_pools.hpp>
#include <test_support/temporary_folder.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

using platform::reactive::component;
using platform::reactive::Element;
using platform::reactive::Node;
using platform::reactive::Signal;
using platform::webview::MessageAnswer;

// Desktop services whose message boxes answer OK at once; the preview needs nothing else of the desktop.
class AcceptingServices final : public platform::webview::DesktopServices {
public:
    // The answer arrives inside the call, before `show_message` returns, so a caller has to be
    // ready for its callback to run at once.
    void show_message(platform::webview::MessageRequest, std::function<void(MessageAnswer)> answer) override
    {
        answer(MessageAnswer::Ok);
    }
    // Answers with an empty list of paths, again before returning, so a caller waiting for the
    // dialog is not left hanging.
    void choose_files(
        platform::webview::FileDialogRequest, std::function<void(std::vector<std::filesystem::path>)> answer) override
    {
        answer({});
    }
    // An empty optional tells the caller that the clipboard holds no text.
    void read_clipboard_text(std::function<void(std::optional<std::string>)> answer) override { answer({}); }
    void read_clipboard_image(std::function<void(std::optional<platform::webview::RgbaImage>)> answer) override
    {
        answer({});
    }
    void write_clipboard_text(std::string const&) override { }
    void write_clipboard_image(platform::webview::RgbaImage const&) override { }
    void set_title(std::string const&) override { }
    void set_fullscreen(bool) override { }
    platform::webview::Result<void> set_zoom(double) override { return {}; }
    void allow_frame_origin(std::string const&) override { }
    void close_window() override { }
};

// The state that `main` prepares and `Dashboard` reads. Members are built in the order of
// declaration, which matters here: `tables` is made from `pools`, and `context` keeps the address
// of `tables`. For the same reason a `Preview` must stay where it was built, as a copy's context
// would still point at the first one's tables.
struct Preview {
    test_support::TemporaryFolder folder;
    test_support::RecordingPools pools { [] { return toml::parse("[database]\n[[sqlite]]\ndatabase = \"a.db\"\n"); } };
    vela_engine::model::Tables tables { pools.pools() };
    // The clock is a function, so the time is read at each call and not once when the preview is
    // built.
    vela_engine::service::Context context { &tables, [] { return tarn_core::datetime::DateTime::now(); } };
    vela_engine::extension::init::SettingsStore store;
    AcceptingServices services;
    std::filesystem::path work;
    // Starts empty. `main` sets this signal and `user` after storing the user, before the runtime
    // is created.
    Signal<vela_engine::extension::manager::Manager> manager { {} };
    Signal<vela_engine::model::project::Project> selected { vela_engine::model::project::Project() };
    Signal<vela_engine::model::user::User> user { vela_engine::model::user::User() };
    // Null until `main` has built the desktop, which needs the loop and `services` first. It has
    // to be set before `Dashboard` renders.
    platform::webview::Desktop* desktop = nullptr;
    std::string stylesheets;
};

// Carries one borrowed pointer. Equality compares the address, so changes inside the preview reach
// the panels through its signals and not through new props.
struct PreviewProps {
    Preview* preview = nullptr;
    bool operator==(PreviewProps const&) const = default;
};

// Provides the contexts the two panels look up, then lays the panels out in two columns. The props
// carry only a change handler, so everything else the panels use comes from the scope.
Node Dashboard(platform::reactive::Scope& scope, PreviewProps const& props)
{
    auto& preview = *props.preview;
    scope.provide_context(platform::webview::DesktopContext { preview.desktop });
    scope.provide_context(vela_engine::view::layout::Services { &preview.context });
    vela_engine::view::layout::provide_layout_contexts(scope, [&] {
        vela_engine::view::layout::LayoutSeed seed(
            vela_engine::testing::load_test_settings(preview.folder.path() / "data", preview.store));
        // The working folder and the notebook's file agree: `plan.vela` lies directly in `work`,
        // and `main` creates both before the page is rendered.
        seed.workspace.active_notebook().working_dir = preview.work;
        seed.workspace.active_notebook().file_path = preview.work / "plan.vela";
        return seed;
    });
    scope.provide_context(preview.manager);
    scope.provide_context(preview.selected);
    scope.provide_context(preview.user);
    // Both panels get the same handler that does nothing, so the page around them does not react
    // when they report a change.
    auto const ignore = vela_engine::view::user::project::ChangeHandler([](std::monostate) {});
    // The rules are placed in the page as text, so the host needs no stylesheet route and no token
    // in a link.
    return Element("div")
        .attribute("class", "section")
        .child(Element("style").child(Node::text(preview.stylesheets)).build())
        .child(Element("div")
                   .attribute("class", "columns")
                   .child(Element("div")
                              .attribute("class", "column")
                              .child(component(&vela_engine::view::user::project::RecentProjects,
                                  vela_engine::view::user::project::RecentProjectsProps { .on_change = ignore }))
                              .build())
                   .child(Element("div")
                              .attribute("class", "column")
                              .child(component(&vela_engine::view::user::task::RecentTasks,
                                  vela_engine::view::user::task::RecentTasksProps { .on_change = ignore }))
                              .build())
                   .build())
        .build();
}

} // namespace

// The environment is set up before anything else, so that the objects built below find the
// checkout's configuration and an English locale, and before this function starts its worker and
// input threads. The last argument 0 keeps a value the caller has already exported.
int main()
{
    ::setenv("TARN_APP_CONFIG_DIR", PROJECT_SOURCE_ROOT "/config", 0);
    ::setenv("TARN_APP_LOCALE", "en-US", 0);
    Preview preview;
    // The cards' rules follow Bulma's, so they win where both have equal specificity. A file that
    // cannot be read adds nothing and does not stop the preview.
    preview.stylesheets
        = platform::base::read_file(PROJECT_NPM_MODULES_DIR "/bulma/css/bulma.min.css").value_or(std::string())
        + platform::base::read_file(PROJECT_SOURCE_ROOT "/config/style/work-tracking.css").value_or(std::string());
    preview.work = preview.folder.path() / "work";
    std::filesystem::create_directories(preview.work);
    // The temporary stream creates an empty file and closes it at the end of the statement, so the
    // active notebook's path names a file that exists.
    std::ofstream(preview.work / "plan.vela") << "";

    auto stored = vela_engine::model::user::User::create();
    stored.device_id = "preview";
    stored.scenarios = { "Research", "Development" };
    // The row is stored before the signals are set, so the id that the panels receive belongs to a
    // user already in the database. A failure ends the run before a server is started.
    if (auto inserted = tarn_orm::schema::insert(preview.tables.user(), stored.serialize()); inserted.is_error()) {
        std::fprintf(stderr, "fail to store the user: %s\n", std::string(inserted.error().message()).c_str());
        return 1;
    }
    preview.manager.set({ "", stored.id });
    preview.user.set(stored);

    platform::webview::GlibLoop loop;
    // The desktop refers to the loop and to the preview's services. Both are declared earlier and
    // therefore destroyed later.
    platform::webview::Desktop desktop(loop, preview.services, platform::webview::WindowStatus {});
    preview.desktop = &desktop;
    platform::reactive::BrowserHostOptions options;
    options.title = "Work tracking";
    std::string error;
    // A host that does not start comes back empty with the reason in `error`, which has to be
    // declared outside the call to be printed below.
    auto host = platform::reactive::BrowserHost::start(loop, std::move(options), error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    platform::reactive::WorkerPool workers(2);
    platform::reactive::Runtime runtime(loop, *host,
        platform::reactive::Node::fragment(
            { component(&tarn_ui::icon::IconSprite), component(&Dashboard, PreviewProps { .preview = &preview }) }));
    // The pool and the host are connected before the address is printed, so a browser that opens
    // the page at once meets a runtime that is ready.
    runtime.set_worker_pool(workers);
    host->attach(runtime);
    std::printf("%s\n", host->url().c_str());
    // Pushes the line through a pipe's buffer. The test needs the address while this process is
    // still running.
    std::fflush(stdout);

    // Reads and discards input until the test closes its end, then asks the loop to stop by a
    // posted task, so that `quit` runs on the loop's own thread.
    std::jthread stdin_watch([&loop] {
        while (std::fgetc(stdin) != EOF) { }
        loop.post([&loop] { loop.quit(); });
    });
    loop.run();
    return 0;
}
