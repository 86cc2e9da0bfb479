/*
 * Draws the sidebar as two groups of icon buttons, the main ones and the controls below them in
 * the markup. The route, the workspace, the theme and a few flag signals decide which buttons are
 * highlighted, dimmed or given another icon. Clicks write those signals, change the route or spawn
 * tasks on the scope. Handlers that toggle something look at its value at the moment of the click,
 * not at the one that was drawn.
 */
#include "vela_engine/view/layout/sidebar.hpp"

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/message/file_dialogs.hpp>
#include <vela_engine/router/route.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/layout/run_all.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <platform/reactive/router.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vela_engine::view::layout::sidebar {

namespace {

    constexpr std::string_view target = "vela_engine::view::layout::sidebar";

    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;
    namespace icon = tarn_ui::icon;
    using Navigator = reactive::Router<router::Route>;

    template<typename Shape> Node button_icon()
    {
        return component(
            icon::SvgIcon<Shape>, icon::SvgIconProps { .class_list = tarn_ui::Class::from_text("icon"), .width = 24 });
    }

    struct Colours {
        char const* normal;
        char const* dimmed;
    };

    // Dimmed means closer to the background: dark grey in the dark theme, light grey in any other
    // mode.
    Colours colours_of(tarn_ui::ThemeMode mode)
    {
        if (mode == tarn_ui::ThemeMode::Dark)
            return { "has-text-grey-light", "has-text-grey-dark" };
        return { "has-text-grey-dark", "has-text-grey-light" };
    }

    // Describes one button before it is drawn. The title key and the class name are not owned;
    // here they are string literals or come from `Colours`, which holds literals too.
    struct Button {
        std::string_view title_key;
        Node icon;
        char const* class_name;
        /// None: the button is dimmed and has no handler.
        std::optional<std::function<void(Event&)>> on_click;
    };

    // Takes the button by value and moves its icon and handler into the element, so a button can
    // be drawn just once.
    Node render_button(Button button, Colours colours)
    {
        auto title = TARN_MUST(localize(button.title_key));
        Element link("a");
        if (!button.on_click) {
            // `class_name` is ignored here, so a dimmed button cannot look highlighted. The plain
            // cursor keeps the link from looking clickable, and the title still tells what the
            // button is for.
            link.attribute("class", colours.dimmed).style("cursor", "default");
            return link.attribute("title", std::move(title)).child(std::move(button.icon)).build();
        }
        return link.attribute("class", button.class_name)
            .attribute("title", std::move(title))
            .on(EventType::Click, std::move(*button.on_click))
            .child(std::move(button.icon))
            .build();
    }

    // The handler owns a copy of the signal and reads it at each click, so two clicks before a
    // redraw still cancel out: false, true, false.
    std::function<void(Event&)> flip(Signal<bool> flag)
    {
        return [flag](Event&) { flag.set(!flag.peek()); };
    }

    // The workspace's part in the sidebar's buttons.
    struct WorkspaceButtons {
        bool has_cells = false;
        bool writable = false;
        bool panel_open = false;

        // Lets the memo's old and new values be compared; being defaulted, it takes in a field
        // added later without further change.
        bool operator==(WorkspaceButtons const&) const = default;
    };

} // namespace

Node SidebarMenu(Scope& scope, SidebarMenuProps const& props)
{
    auto const workspace = use_signal<Workspace>(scope);
    auto const folder_tree = use_signal<extension::file::FolderTreeId>(scope);
    auto const searcher = use_signal<extension::search::Searcher>(scope);
    auto const colours = colours_of(use_signal<tarn_ui::ThemeMode>(scope).read());
    // The run-all handler keeps this reference, so the service has to outlive the buttons.
    auto& evaluations = use_evaluations(scope);

    // The page shown decides which of the search and the user center is highlighted, and where a click goes.
    auto const* provided = scope.try_use_context<Navigator>();
    // Copied out of the context, so that the handlers hold a navigator of their own. Without a
    // router the default route counts as shown, and the search and user center buttons do nothing
    // when clicked.
    auto const navigator = provided ? std::optional(*provided) : std::nullopt;
    auto const shown = navigator ? navigator->current() : router::Route();
    bool const search_shown = std::holds_alternative<router::Route::OmniSearch>(shown.page());
    bool const dashboard_shown = std::holds_alternative<router::Route::AccountDashboard>(shown.page());
    // What the buttons show of the workspace: a write that changes none of it (a cell's output) leaves the menu alone.
    auto const shown_state = scope
                                 .use_memo([workspace] {
                                     auto const& current = workspace.read();
                                     auto const& notebook = current.active_notebook();
                                     bool const has_cells = !notebook.cell_order().empty();
                                     // An empty notebook counts as not writable, which dims save
                                     // and clear together with run-all. A read-only notebook that
                                     // has cells gives true and false: it can be run, but not
                                     // saved or cleared from here.
                                     return WorkspaceButtons { has_cells,
                                         has_cells && !notebook.has(NotebookFlag::ReadOnly), current.panel_open };
                                 })
                                 .read();
    bool const has_cells = shown_state.has_cells;
    bool const writable = shown_state.writable;
    bool const panel_open = shown_state.panel_open;

    auto const link_or = [&](bool highlighted) { return highlighted ? "has-text-link" : colours.normal; };
    // Turns a condition into the optional handler of `Button`: false gives none, and the button is
    // then drawn dimmed.
    auto const when = [](bool enabled, std::function<void(Event&)> handler) {
        return enabled ? std::optional(std::move(handler)) : std::nullopt;
    };

    std::vector<Button> main_buttons;
    main_buttons.push_back({ "working-dir", button_icon<icon::font_awesome_solid::FolderTree>(),
        link_or(props.explorer_expanded.read()), flip(props.explorer_expanded) });
    // The handler runs after this function has returned, so it captures copies of the signals and
    // no local by reference.
    main_buttons.push_back({ "omni-search", button_icon<icon::font_awesome_solid::MagnifyingGlass>(),
        link_or(search_shown), [navigator, searcher, dashboard_flag = props.dashboard_shown](Event&) {
            if (!navigator)
                return;
            // A second click on the shown page's button goes back to the notebook.
            bool const leaving = std::holds_alternative<router::Route::OmniSearch>(navigator->peek().page());
            // `leaving` is worked out before this call, since `show` changes the page it asks
            // about. Entering gives the search route and a shown searcher, leaving gives the
            // default route and a hidden one; the dashboard flag is cleared either way.
            navigator->show(leaving ? router::Route() : router::Route(router::Route::OmniSearch {}));
            searcher.update([&](extension::search::Searcher& value) { value.shown = !leaving; });
            dashboard_flag.set(false);
        } });
    main_buttons.push_back({ "open-file", button_icon<icon::font_awesome_solid::FolderOpen>(), colours.normal,
        [&scope, workspace](Event&) {
            auto dialog = extension::message::open_file_dialog(extension::default_locale_translator());
            // The scope is captured by reference, here and in the handler itself, so it must live
            // as long as both the button and the task.
            scope.spawn([&scope, workspace, dialog = std::move(dialog)] {
                return open_file_task(scope, dialog, workspace, target);
            });
        } });
    main_buttons.push_back({ "new-file", button_icon<icon::font_awesome_solid::FileCirclePlus>(), colours.normal,
        [workspace](Event&) { workspace.update([](Workspace& value) { value.new_notebook(); }); } });
    main_buttons.push_back({ "save-file", button_icon<icon::font_awesome_solid::FloppyDisk>(), colours.normal,
        when(writable, [&scope, workspace, folder_tree](Event&) {
            // Made at the click, so the dialog is fitted to the notebook that is active then and
            // not to the one active when the menu was drawn.
            auto dialog = save_dialog_for(extension::message::save_file_dialog(extension::default_locale_translator()),
                workspace.peek().active_notebook());
            scope.spawn([&scope, workspace, folder_tree, dialog = std::move(dialog)] {
                return save_file_task(scope, dialog, workspace, folder_tree, target);
            });
        }) });
    main_buttons.push_back({ "run-all", button_icon<icon::font_awesome_solid::Repeat>(), colours.normal,
        when(has_cells, [&scope, workspace, &evaluations](Event&) { start_run_all(scope, workspace, evaluations); }) });
    main_buttons.push_back({ "clear-all", button_icon<icon::font_awesome_solid::TrashArrowUp>(), colours.normal,
        when(writable, [&scope, workspace](Event&) { clear_active_notebook_or_ask(scope, workspace); }) });
    // The title names what a click will do, so an open panel is offered for closing. The handler
    // flips the value it finds in the workspace, whichever icon was drawn.
    main_buttons.push_back({ panel_open ? "auxiliary-panel.close" : "auxiliary-panel.open",
        panel_open ? button_icon<icon::font_awesome_solid::WindowRestore>()
                   : button_icon<icon::font_awesome_solid::TableColumns>(),
        link_or(panel_open),
        [workspace](Event&) { workspace.update([](Workspace& value) { value.panel_open = !value.panel_open; }); } });

    std::vector<Button> control_buttons;
    control_buttons.push_back({ "user-center", button_icon<icon::font_awesome_solid::CircleUser>(),
        link_or(dashboard_shown), [navigator, searcher, dashboard_flag = props.dashboard_shown](Event&) {
            if (!navigator)
                return;
            // Asked before `show` for the same reason as in the search button: afterwards the page
            // would already be the new one.
            bool const leaving = std::holds_alternative<router::Route::AccountDashboard>(navigator->peek().page());
            navigator->show(leaving ? router::Route() : router::Route(router::Route::AccountDashboard {}));
            // Follows the route: true on entering the user center, false on going back to the
            // notebook.
            dashboard_flag.set(!leaving);
            // A searcher that is already hidden is not written, which spares its readers a
            // needless change.
            if (searcher.peek().shown)
                searcher.update([](extension::search::Searcher& value) { value.shown = false; });
        } });
    control_buttons.push_back({ "system-settings", button_icon<icon::font_awesome_solid::Gear>(),
        link_or(props.settings_shown.read()), flip(props.settings_shown) });

    // Empties the buttons it is given by moving them out, so each group can be rendered only once
    // per call of the menu.
    auto const render_group = [&](std::vector<Button>& buttons) {
        std::vector<Node> nodes;
        nodes.reserve(buttons.size());
        for (auto& button : buttons)
            nodes.push_back(render_button(std::move(button), colours));
        return nodes;
    };
    return Element("div")
        .attribute("class", "sidebar-menu")
        .child(Element("div").children(render_group(main_buttons)).build())
        .child(Element("div").attribute("class", "sidebar-controls").children(render_group(control_buttons)).build())
        .build();
}

} // namespace vela_engine::view::layout::sidebar
