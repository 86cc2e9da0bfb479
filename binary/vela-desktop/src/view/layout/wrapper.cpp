/*
 * Builds the application's outer layout and ties the workspace to the window and the evaluation
 * service. Wrapper provides the shared contexts, applies the stored theme and zoom and, in a
 * desktop window, follows the window, keeps backups and guards the close. It then draws
 * WrapperContent, which reads those contexts, so they must be provided first. WrapperContent
 * handles keys and menu commands, and when mounted it restores the last working folder and starts
 * polling for cell results. An optional LayoutSource replaces the clock, services, seed and
 * session slot.
 */
#include "vela_engine/view/layout/wrapper.hpp"

#include "view/layout/background.hpp"
#include "view/layout/color_scheme.hpp"

#include <vela_engine/extension/clipboard/host_clipboard.hpp>
#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_writer.hpp>
#include <vela_engine/router/route.hpp>
#include <vela_engine/view/explorer/file_explorer.hpp>
#include <vela_engine/view/history/view_cell_history.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/layout/menu_dispatch.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/layout/results_wake.hpp>
#include <vela_engine/view/layout/sidebar.hpp>
#include <vela_engine/view/layout/tab.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>
#include <vela_engine/view/panel/auxiliary_panel.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/system/settings.hpp>
#include <vela_engine/view/system/zoom.hpp>

#include <vela_notebook/notebook/notebook.hpp>

#include <tarn_core/application/ini.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/reactive/router.hpp>
#include <platform/webview/desktop.hpp>
#include <platform/webview/desktop_services.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vela_engine::view::layout {

namespace {

    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    using Now = std::function<extension::timer::Instant()>;

    // Both the source and its clock may be absent; the steady clock is then used, which does not
    // jump when the system time is changed.
    Now clock_of(LayoutSource const* source)
    {
        if (source && source->now)
            return source->now;
        return [] { return std::chrono::steady_clock::now(); };
    }

    // Returns the context by value, so the closures that take it do not depend on the source.
    service::Context services_of(LayoutSource const* source)
    {
        if (source && source->services)
            return *source->services;
        return service::Context::shared();
    }

    // The pointers borrow the scope's loop and pool without owning them, so what receives them
    // must not outlive either.
    Runners runners_of(Scope& scope)
    {
        return { &scope.loop(), &scope.worker_pool() };
    }

    // One run of the window follower: reads the window's status (which subscribes the run) and applies what
    // changed since the run before.
    reactive::Task<bool> follow_window(Signal<platform::webview::WindowStatus> status,
        std::shared_ptr<platform::webview::WindowStatus> previous, Signal<extension::timer::Timer> timer,
        std::function<void(tarn_ui::ThemeMode)> switch_theme, Now now)
    {
        auto current = status.get();
        // The earlier status is shared between runs, since each run is a new coroutine with its
        // own locals. It is replaced after the comparison; replacing it first would leave nothing
        // that differs.
        follow_window_status(*previous, current, timer, switch_theme, now());
        *previous = std::move(current);
        co_return true;
    }

    // Stops the wake of the service's results from reaching a layout that is gone.
    struct WakeListening {
        // Null until WrapperContent is mounted and connects it. It also marks that the connection
        // has been made.
        ResultsWake* wake = nullptr;
        std::unique_ptr<ResultsPacer> pacer;

        WakeListening() = default;
        WakeListening(WakeListening const&) = delete;
        WakeListening& operator=(WakeListening const&) = delete;
        ~WakeListening()
        {
            // The listener holds a bare pointer to the pacer. A destructor's body runs before the
            // members are destroyed, so the listener is taken off while the pacer still exists.
            if (wake)
                wake->set_listener({});
        }
    };

    Node page_outlet(Scope& scope)
    {
        auto const* routes = scope.try_use_context<reactive::Router<router::Route>>();
        // Without a router in the context, the page of a default Route is drawn.
        return router::Route::page(routes ? routes->current() : router::Route {});
    }

} // namespace

bool notebooks_evaluating(Workspace const& workspace)
{
    for (auto const& notebook : workspace.notebooks()) {
        if (notebook.has(NotebookFlag::Evaluating))
            return true;
    }
    // The auxiliary notebook is not part of the list above, so a run in the panel has to be asked
    // for separately.
    return workspace.auxiliary.has(NotebookFlag::Evaluating);
}

// Two or more notebooks always get the bar. A single one gets it just when its tab would have a
// title: /w/a.md shows it, while a notebook without a path, a path ending in a separator, or a
// name that is not valid UTF-8 does not. The test matches the one for the title in
// notebook_tab_props.
bool shows_tab_bar(Workspace const& workspace)
{
    if (workspace.notebooks().size() > 1)
        return true;
    auto const& path = workspace.active_notebook().file_path;
    if (!path || path->filename().empty())
        return false;
    return platform::base::text::is_valid_utf8(path->filename().native());
}

Node Wrapper(Scope& scope)
{
    auto const* source = scope.try_use_context<LayoutSource>();
    auto const now = clock_of(source);
    // The window's settings files are written by workers, in order; what waits is written at the close, or in place
    // when the layout goes.
    auto const& settings_writer = scope.use_hook<std::shared_ptr<extension::init::SettingsWriter>>([&] {
        // The writer is given two ways to run a job: on the worker pool, and back on the UI loop.
        // The hook keeps this one writer across renders, and the close guard below finishes the
        // same one.
        return std::make_shared<extension::init::SettingsWriter>(
            [pool = &scope.worker_pool()](std::function<void()> job) { pool->submit(std::move(job)); },
            [loop = &scope.loop()](std::function<void()> job) { loop->post(std::move(job)); });
    });
    auto const contexts = provide_layout_contexts(scope, [&] {
        auto seed = source && source->seed ? source->seed() : LayoutSeed(extension::init::AppInit::shared());
        seed.app_init.write_behind(settings_writer);
        // In the window, copies and pastes go to the desktop's clipboard; a test's seed brings its own.
        auto const* desktop = scope.try_use_context<platform::webview::DesktopContext>();
        // All three conditions are needed: a seed from the source keeps its own clipboard, and
        // without a desktop the seed's clipboard is left as it is.
        if (!(source && source->seed) && desktop && desktop->desktop)
            seed.clipboard
                = std::make_shared<vela_notebook::clipboard::Clipboard>(extension::clipboard::host_clipboard());
        // Taken from the same clock that follow_window and the close guard use, so that their
        // instants can be compared with the start.
        seed.timer.start = now();
        return seed;
    });
    auto& told = scope.use_hook<bool>([] { return false; });
    if (!told) {
        // Set before the call, so the source is told of the contexts once, however often this
        // component is drawn again.
        told = true;
        if (source && source->provided)
            source->provided(contexts);
    }

    auto const& settings = contexts.app_init.read().document();
    // Just the stored value "Dark" has an effect; a missing or different one leaves the theme as
    // it is. The mode is peeked so that this component does not subscribe to it, and compared so
    // that a redraw does not write the same value again.
    if (tarn_core::application::ini_get(settings, "Window", "theme") == std::string_view("Dark")
        && contexts.theme_mode.peek() != tarn_ui::ThemeMode::Dark)
        contexts.theme_mode.set(tarn_ui::ThemeMode::Dark);
    system::zoom::apply_stored_zoom(scope, settings);

    auto const services = services_of(source);
    auto const runners = runners_of(scope);
    scope.use_resource(
        [timer = contexts.timer, services, runners] { return record_session_data(timer, services, runners); });

    // The window follower, the backups and the close guard are set up just when there is a desktop
    // window; without one this whole block is skipped.
    if (auto const* desktop = scope.try_use_context<platform::webview::DesktopContext>(); desktop && desktop->desktop) {
        auto status = desktop->desktop->status();
        // The first snapshot is the status at the first render, so the first run of the follower
        // compares against that and not against an empty status. Peeking keeps Wrapper itself from
        // being redrawn by window changes.
        auto previous = scope.use_hook<std::shared_ptr<platform::webview::WindowStatus>>(
            [&] { return std::make_shared<platform::webview::WindowStatus>(status.peek()); });
        // The desktop's colour scheme changing while the window runs switches the whole window at once.
        auto switch_to
            = [settings = contexts.app_init, store = &use_settings_store(scope), theme_mode = contexts.theme_mode](
                  tarn_ui::ThemeMode mode) { switch_theme(settings, *store, theme_mode, mode); };
        scope.use_resource([status, previous, timer = contexts.timer, switch_to, now] {
            return follow_window(status, previous, timer, switch_to, now);
        });
        // Unsaved work is backed up shortly after each change, so that it outlives an end without a close.
        scope.use_resource([workspace = contexts.workspace, runners] { return keep_backups(workspace, runners); });
        // May be null, in which case the close sequence gets a null service.
        auto const* evaluations = scope.try_use_context<Evaluations>();
        platform::webview::use_close_guard(scope,
            [workspace = contexts.workspace, timer = contexts.timer, now, services, runners,
                service = evaluations ? evaluations->service : nullptr, writer = settings_writer] {
                // Waiting settings are finished before the close sequence is created. The clock is
                // called here as well, so the sequence gets the time of the close and not that of
                // the render.
                writer->finish();
                return close_sequence(workspace, timer, now(), services, service, runners);
            });
    }

    auto const color_scheme = tarn_core::application::ini_get(settings, "Window", "color_scheme");
    // No stored scheme, or one that link_color_rule has no rule for, gives nullopt. A placeholder
    // then takes the style element's place, so WrapperContent is the second child either way.
    auto rule = color_scheme ? link_color_rule(*color_scheme) : std::nullopt;
    return Node::fragment({ rule ? Element("style").child(Node::text(std::move(*rule))).build() : Node::placeholder(),
        component(WrapperContent) });
}

// The three signals made here belong to this component and are handed to the sidebar and the menu
// commands, so that both switch the same state.
Node WrapperContent(Scope& scope)
{
    auto const contexts = use_layout_contexts(scope);
    auto const dashboard_shown = scope.use_signal(false);
    auto const explorer_expanded = scope.use_signal(true);
    auto const settings_shown = scope.use_signal(false);

    scope.use_document_key_down(
        [&scope, workspace = contexts.workspace, folder_tree_id = contexts.folder_tree_id,
            services = services_of(scope.try_use_context<LayoutSource>())](Event& event) {
            auto const& keys = event.keyboard();
            // Saving gives no path when the notebook was read-only, unmodified or could not be
            // saved; no record task is started then.
            if (keys.matches({ "s", { .ctrl = true } })) {
                // Recorded like a file saved through the dialog, so the next start opens it again.
                if (auto written = save_active_notebook(workspace, folder_tree_id))
                    scope.spawn([&scope, services, file = std::move(*written)] {
                        return record_saved_file_task(scope, services, file, layout_target);
                    });
            } else if (keys.matches({ "l", { .ctrl = true } }))
                clear_active_notebook(workspace);
        },
        { { "s", { .ctrl = true } }, { "l", { .ctrl = true } } });

    auto const* evaluations = scope.try_use_context<Evaluations>();
    // The menu handler dereferences the service, so it is installed just when there is one, and
    // just inside a desktop window.
    if (evaluations && evaluations->service && scope.try_use_context<platform::webview::DesktopContext>()) {
        platform::webview::use_menu_command(scope,
            [&scope, contexts, explorer_expanded, settings_shown, service = evaluations->service](
                std::string const& id) {
                dispatch_menu_command(id,
                    MenuCommandTargets { scope, contexts.workspace, contexts.folder_tree_id, contexts.searcher,
                        explorer_expanded, settings_shown, *service,
                        [](std::string const& url) { return platform::webview::open_uri(url); } });
            });
    }

    // The session id never changes, so reading it does not subscribe this component to the timer.
    auto const session_id = contexts.timer.peek().session_id;
    // What the layout itself shows of the workspace; a write to a cell leaves it as it was, and the layout alone.
    auto const shape = scope.use_memo([workspace = contexts.workspace] {
        // The workspace is read inside the memo, so its changes reach the layout through this pair
        // alone: typing in a cell leaves, say, {true, false} equal to what it was.
        auto const& open = workspace.read();
        return std::pair { shows_tab_bar(open), open.panel_open };
    });
    auto const [tab_bar_shown, panel_open] = shape.read();
    // A memo too, so those who read it see a change when the answer flips and not at each cell
    // that starts or ends.
    auto const is_running
        = scope.use_memo([workspace = contexts.workspace] { return notebooks_evaluating(workspace.read()); });

    auto const* source = scope.try_use_context<LayoutSource>();
    // Shared ownership, because the pacer's callbacks and the polling coroutine hold the poll as
    // well as this hook; it lives until the last of them lets go.
    auto poll = scope.use_hook<std::shared_ptr<CellMessagePoll>>([&] {
        return std::make_shared<CellMessagePoll>(
            CellMessagePoll { contexts.workspace, is_running, evaluations ? evaluations->service : nullptr, {} });
    });
    auto& wake = scope.use_hook<std::unique_ptr<WakeListening>>([] { return std::make_unique<WakeListening>(); });

    auto on_mounted = [&scope, &wake, poll, source, session_id, evaluations](Event&) {
        auto const* slot
            = source && source->last_session ? source->last_session : &extension::session::LastSessionSlot::shared();
        auto const* last_session = slot->get();
        // Comes before the return below, so the working folder is restored even when there is no
        // evaluation service.
        apply_last_working_dir(poll->workspace, last_session,
            source && source->documents_dir ? source->documents_dir : user_documents_dir());
        // The service in the poll was taken from a non-null Evaluations, so this return also
        // covers the use of evaluations->wake that follows.
        if (!poll->evaluations)
            return;
        // Skipped when there is no wake, and when one is already connected, so a second mount does
        // not replace a pacer the listener points to.
        if (evaluations->wake && !wake->wake) {
            wake->wake = evaluations->wake;
            // The pacer gets three callbacks: one that drains the results, one that says whether
            // more are to follow, and one that passes a hold on. The last tells both the wake and
            // the poll, so the two agree on whether results are being held.
            wake->pacer = std::make_unique<ResultsPacer>(
                scope.loop(), [poll] { return poll->drain(); }, [poll] { return poll->more_follow(); },
                [held_wake = wake->wake, poll](bool held) {
                    held_wake->hold(held);
                    poll->held = held;
                });
            // Installed last, when the pacer it points to exists. The bare pointer stays valid
            // because WakeListening owns the pacer and removes the listener first.
            wake->wake->set_listener([pacer = wake->pacer.get()] { pacer->wake(); });
        }
        // Copied out of the slot, so the coroutine keeps its own session data; no last session
        // becomes nullopt.
        auto kept = last_session ? std::optional(*last_session) : std::nullopt;
        scope.spawn(
            [poll, kept = std::move(kept), session_id, services = services_of(source), runners = runners_of(scope)] {
                return poll_cell_messages(poll, kept, session_id, services, runners);
            });
    };
    // The visible flag is peeked first, so a click or a turn of the wheel with no menu open writes
    // nothing and causes no redraw.
    auto hide_context_menu = [context_menu = contexts.context_menu](Event&) {
        if (context_menu.peek().visible)
            context_menu.update([](tarn_ui::navigation::ContextMenu& menu) { menu.visible = false; });
    };

    auto aside = Element("aside").attribute(
        "class", std::string("aside-container ") + (explorer_expanded.read() ? "is-expanded" : ""));
    aside.child(component(sidebar::SidebarMenu,
        sidebar::SidebarMenuProps { .dashboard_shown = dashboard_shown,
            .explorer_expanded = explorer_expanded,
            .settings_shown = settings_shown }));
    aside.child(component(explorer::FileExplorer, explorer::FileExplorerProps { .shrink = settings_shown.read() }));

    auto main = Element("main").attribute("class", "main-container");
    if (tab_bar_shown)
        main.child(component(tab::NotebookTabStrip));
    main.child(Element("div").attribute("class", "notebook-container").child(page_outlet(scope)).build());

    // Drawn after the main area and in this order: the auxiliary panel, the settings, then the
    // cell history.
    std::vector<Node> overlays;
    if (panel_open)
        overlays.push_back(component(panel::AuxiliaryPanel));
    if (settings_shown.read())
        overlays.push_back(component(system::SystemSettings));
    // A nil cell id means that no cell's history is being shown.
    if (!contexts.cell_history.read().cell_id.is_nil())
        overlays.push_back(component(history::ViewCellHistory));

    // The page's colours follow the theme mode: Bulma's variables take the scheme named here.
    auto const theme = contexts.theme_mode.read() == tarn_ui::ThemeMode::Dark ? "dark" : "light";
    // Clicks and wheel turns that bubble up to this outer element close the context menu, unless a
    // handler further in stops them, as a tab does. The web view's own context menu is kept from
    // opening by PreventDefault.
    return Element("div")
        .attribute("class", "is-flex")
        .attribute("data-theme", theme)
        .on(EventType::Mounted, std::move(on_mounted))
        .on(EventType::Click, hide_context_menu)
        .on(EventType::Wheel, hide_context_menu)
        .on(
            EventType::ContextMenu, [](Event& event) { event.stop_propagation(); }, reactive::PreventDefault::Yes)
        .child(aside.build())
        .child(main.build())
        .children(std::move(overlays))
        .child(component(NoticeBoard))
        .build();
}

} // namespace vela_engine::view::layout
