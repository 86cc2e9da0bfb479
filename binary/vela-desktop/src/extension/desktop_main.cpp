#include <vela_engine/extension/desktop_main.hpp>
#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/data_folder.hpp>
#include <vela_engine/extension/init/env_file.hpp>
#include <vela_engine/extension/init/lookups.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/menu/menu_bar.hpp>
#include <vela_engine/extension/session.hpp>
#include <vela_engine/router/route.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/results_wake.hpp>

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/resources.hpp>
#include <vela_notebook/storage/service.hpp>

#include <tarn_ui/application/desktop.hpp>
#include <tarn_ui/post_to_ui.hpp>

#include <tarn_orm/manager/connection_pools.hpp>

#include <tarn_core/application/application.hpp>
#include <tarn_core/application/user_path.hpp>
#include <tarn_core/i18n/bundle_table.hpp>
#include <tarn_core/runtime/runtime.hpp>
#include <tarn_core/state/variables.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/html/url.hpp>
#include <platform/webview/desktop_host.hpp>
#include <platform/webview/page_names.hpp>
#include <platform/webview/shell.hpp>

#include <cstdlib>

namespace vela_engine::extension {

namespace {

    // The window's evaluation service and its wake, made before the window opens and kept until the process ends;
    // the root component has no props, so it finds them here.
    view::layout::Evaluations window_evaluations;

    platform::reactive::Node application_root(platform::reactive::Scope& scope)
    {
        scope.provide_context(window_evaluations);
        return platform::reactive::component(tarn_ui::application::DesktopApp<router::Route>);
    }

    // A data folder or database that cannot be written shows once, as the window opens: otherwise history, sessions
    // and settings would silently stop being kept. The checks touch the disk, so they run off the UI thread.
    void show_data_folder_failures(platform::webview::DesktopHost& host)
    {
        tarn_core::runtime::spawn([&host] {
            auto failures = init::data_folder_failures(tarn_core::application::data_dir(),
                tarn_orm::manager::shared_connection_pools(), tarn_core::application::Application::project_dir());
            if (failures.empty())
                return;
            for (auto const& failure : failures)
                TARN_ERROR(init::init_target, { "message", failure });
            tarn_ui::post_to_ui([&host, text = init::data_folder_message(failures)] {
                host.show_message(platform::webview::MessageRequest { platform::webview::MessageKind::Error, "Vela",
                                      text, platform::webview::MessageButtons::ByKind },
                    [](platform::webview::MessageAnswer) {});
            });
        });
    }

} // namespace

void run_desktop_application(std::function<void(platform::webview::DesktopHost&)> on_open)
{
    using Desktop = tarn_ui::application::Desktop<router::Route>;

    // What the build knows of the package, unless the environment says otherwise. No other thread runs yet.
    ::setenv("TARN_PKG_NAME", "Vela", 0);
    ::setenv("TARN_PKG_VERSION", VELA_VERSION, 0);
    // The configuration and stylesheets come from the resource folder (installed or the checkout's).
    ::setenv("TARN_MANIFEST_DIR", vela_notebook::process_resources().root.c_str(), 0);
    // What the toolkit reads as it starts, set while no other thread runs either.
    platform::webview::prepare_toolkit_environment();
    // The names of the window's page in the web view, before any window opens; outputs' images and media load from
    // the files that page is served from, before any page is read.
    platform::webview::set_page_names(platform::webview::PageNames {
        .scheme = "vela", .frame_scheme = "vela-frame", .script_world = "vela-runtime", .message_handler = "vela" });
    platform::html::set_application_scheme(platform::webview::page_names().scheme);
    // What the highlighter works out of a language's patterns is kept with the user's other caches.
    vela_notebook::highlight::set_cache_folder(
        tarn_core::application::resolve_user_path("$XDG_CACHE_HOME/vela/highlight",
            vela_notebook::process_resources().root, tarn_core::state::process_variables()));

    // The user settings and their environment files come first: the framework's boot then finds the completed
    // settings (and warns "no default locale" only when the locale is still unknown), and the user's locale is the
    // default locale of the menu and of every later text.
    init::warn_without_default_locale(init::AppInit::shared());
    // The storage settings reach the storage services from the same document: the hosted store's keys and the
    // service of the user's own that the cloud explorer uses.
    vela_notebook::storage::use_hosted_store_document(init::AppInit::shared().document());
    tarn_core::i18n::use_locale_variables(init::SettingsStore::shared().lookup(tarn_core::state::process_variables()));

    auto desktop = tarn_core::application::Application::boot<Desktop>();
    desktop.menu = menu::build_menu_bar(default_locale_translator());
    desktop.context_menu = true;
    // The window takes the title its configuration names; the application's own title stands in without one.
    auto const& config = tarn_core::application::Application::shared_state().config();
    auto const* window = config["window"].as_table();
    if (!window || !(*window)["title"].is_string())
        desktop.title = init::app_title();
    desktop.on_open = [on_open = std::move(on_open)](platform::webview::DesktopHost& host) {
        show_data_folder_failures(host);
        if (on_open)
            on_open(host);
    };

    // The one evaluation service of the application; the launcher ends the process, so it lives until then (the
    // window's close stops its runs). Each run reads the settings store as it stands when the run is dispatched, so a
    // change in the settings window reaches the next run. A queued result wakes the layout, which shows it at once,
    // or, while the layout holds its drains and runs still wait for their place, at the end of the hold.
    view::layout::ResultsWake wake(&tarn_ui::post_to_ui);
    vela_notebook::cell::EvaluatorRegistry registry;
    vela_notebook::cell::register_builtin_evaluators(registry);
    vela_notebook::cell::EvaluationService evaluations(
        std::move(registry), [&wake, &evaluations] { wake.notify(evaluations.waiting_count() > 0); },
        init::SettingsStore::shared().lookup(tarn_core::state::process_variables()));
    window_evaluations = { &evaluations, &wake };
    desktop.root = &application_root;

    // What the window reads outside any run (the colours of its code blocks, among others) comes from the same store
    // on the UI thread, and from there on the workers it hands work to; without it they would read the process's
    // environment, which never holds the window's theme.
    auto const window_settings = init::SettingsStore::shared().lookup(tarn_core::state::process_variables());
    vela_notebook::cell::RunSettingsScope in_window_settings(window_settings);

    // What was open at the end of the last run, read from the activity log before the window first renders.
    desktop.plugins.push_back(
        tarn_core::application::Plugin::with_loader("session", [] { return session::restore_last_session(); }));

    Desktop::launch(std::move(desktop), {});
}

} // namespace vela_engine::extension
