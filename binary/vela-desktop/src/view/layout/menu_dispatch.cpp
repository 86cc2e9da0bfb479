/*
 * Runs the menu's commands: an id is looked up in a fixed table, and the function beside it is
 * called with the targets, which carry the signals, the scope and the services that a command
 * works on. Commands that only alter state write a signal at once, while opening a file and
 * recording a saved one are spawned as tasks on the scope. An id that is not in the table does
 * nothing.
 */
#include "vela_engine/view/layout/menu_dispatch.hpp"

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/message/file_dialogs.hpp>
#include <vela_engine/router/route.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/layout/run_all.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_core/http/url.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/reactive/router.hpp>

#include <fmt/format.h>

#include <array>
#include <utility>

namespace vela_engine::view::layout {

namespace {

    using vela_notebook::cell::CellFlag;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // Runs `change` inside one workspace update, so that all it alters in the active notebook is a
    // single write of the signal.
    void change_active(MenuCommandTargets const& targets, std::function<void(Notebook&)> const& change)
    {
        targets.workspace.update([&](Workspace& workspace) { change(workspace.active_notebook()); });
    }

    // Gives each cell the same value instead of flipping it, so a notebook with some cells already
    // folded ends up evenly folded or unfolded.
    void set_folded(MenuCommandTargets const& targets, bool folded)
    {
        change_active(targets, [folded](Notebook& notebook) {
            for (auto const id : notebook.cell_order())
                notebook.set_cell_flag(id, CellFlag::Folded, folded);
            // Set whatever the flags were before, so a notebook without cells is marked as well.
            notebook.set(NotebookFlag::Modified);
        });
    }

    void open_documentation(MenuCommandTargets const& targets)
    {
        std::string const url(documentation_url());
        // An address that does not parse leaves the panel as it was: neither its URL nor its open
        // state is touched.
        if (tarn_core::http::parse_url(url).is_error())
            return;
        // The URL is written before the panel is opened, so the panel has its new page by the time
        // it shows.
        targets.workspace.update([&](Workspace& workspace) { workspace.panel_url = url; });
        targets.workspace.update([](Workspace& workspace) { workspace.panel_open = true; });
    }

    void open_home_page(MenuCommandTargets const& targets)
    {
        // A refusal goes to the log only; no notice is raised for it.
        auto opened = targets.open_external(std::string(home_page_url()));
        if (opened.is_error())
            TARN_ERROR(
                layout_target, { "message", fmt::format("fail to open an external URL: {}", opened.error().message) });
    }

    void open_file(MenuCommandTargets const& targets)
    {
        auto dialog = extension::message::open_file_dialog(extension::default_locale_translator());
        // Captures the members it needs and not `targets`, which is only a reference to the
        // caller's object. The signal is copied, but the scope stays a reference and has to
        // outlive the task.
        targets.scope.spawn([&scope = targets.scope, workspace = targets.workspace, dialog = std::move(dialog)] {
            return menu_open_file_task(scope, dialog, workspace, layout_target);
        });
    }

    // As Ctrl+S: a file written is recorded, so the next start opens it again.
    void save_file(MenuCommandTargets const& targets)
    {
        // Without a written file there is nothing to record, and no task is spawned.
        if (auto written = save_active_notebook(targets.workspace, targets.folder_tree))
            targets.scope.spawn([&scope = targets.scope, file = std::move(*written)] {
                return record_saved_file_task(scope, use_services(scope), file, layout_target);
            });
    }

    void show_search(MenuCommandTargets const& targets)
    {
        // Leads to the search each time, unlike the sidebar's button, which goes back to the
        // notebook on a second click.
        targets.scope.use_context<reactive::Router<router::Route>>().push(router::Route(router::Route::OmniSearch {}));
        targets.searcher.update([](extension::search::Searcher& searcher) { searcher.shown = true; });
    }

    // `run` is a plain function pointer, so the lambdas in the table can capture nothing and must
    // get all they need through `targets`.
    struct Command {
        std::string_view id;
        void (*run)(MenuCommandTargets const& targets);
    };

    constexpr std::array commands {
        Command { "new_file",
            [](MenuCommandTargets const& targets) {
                targets.workspace.update([](Workspace& workspace) { workspace.new_notebook(); });
            } },
        Command { "open_file", open_file },
        Command { "save_file", save_file },
        Command { "search_resources", show_search },
        Command { "fold_all", [](MenuCommandTargets const& targets) { set_folded(targets, true); } },
        Command { "unfold_all", [](MenuCommandTargets const& targets) { set_folded(targets, false); } },
        Command { "clear_all",
            [](MenuCommandTargets const& targets) { clear_active_notebook_or_ask(targets.scope, targets.workspace); } },
        Command { "enable_multicol",
            [](MenuCommandTargets const& targets) {
                change_active(targets, [](Notebook& notebook) { notebook.set(NotebookFlag::MultiColumn); });
            } },
        Command { "disable_multicol",
            [](MenuCommandTargets const& targets) {
                change_active(targets, [](Notebook& notebook) { notebook.clear(NotebookFlag::MultiColumn); });
            } },
        Command { "run_all",
            [](MenuCommandTargets const& targets) {
                // The run is bound to the id of the notebook that is active now; switching to
                // another one later does not redirect it.
                start_run_all(targets.scope, targets.workspace, targets.evaluations);
            } },
        Command { "run_chats",
            [](MenuCommandTargets const& targets) {
                change_active(targets, [&](Notebook& notebook) { notebook.execute_chat_cells(targets.evaluations); });
            } },
        Command { "toggle_explorer",
            [](MenuCommandTargets const& targets) {
                targets.explorer_expanded.set(!targets.explorer_expanded.peek());
            } },
        Command { "toggle_auxiliary",
            [](MenuCommandTargets const& targets) {
                targets.workspace.update([](Workspace& workspace) { workspace.panel_open = !workspace.panel_open; });
            } },
        Command { "toggle_settings",
            [](MenuCommandTargets const& targets) { targets.settings_shown.set(!targets.settings_shown.peek()); } },
        Command { "open_docs", open_documentation },
        Command { "contact_us", open_home_page },
    };

} // namespace

std::string_view documentation_url()
{
    return VELA_DOCUMENTATION_URL;
}

std::string_view home_page_url()
{
    return VELA_HOME_PAGE_URL;
}

// Compares the whole id, case included, from the top of the table, and stops at the first match:
// "fold_all" passes four entries and runs the fifth. Of two entries with one id, the second would
// not be reached.
void dispatch_menu_command(std::string_view id, MenuCommandTargets const& targets)
{
    for (auto const& command : commands) {
        if (command.id == id) {
            command.run(targets);
            return;
        }
    }
}

} // namespace vela_engine::view::layout
