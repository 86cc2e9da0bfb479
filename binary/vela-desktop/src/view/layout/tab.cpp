/*
 * Draws the strip of notebook tabs and carries out what a click on a tab asks for.
 * NotebookTabStrip turns the workspace signal into one NotebookTabProps per notebook, and
 * NotebookTab draws each with a location icon, a title and a status icon. Mounting and clicking
 * start coroutines that do a lookup or write an activity on a worker and then come back to the
 * workspace. A tab knows its notebook by position and id, both taken when it was drawn, so
 * holds_notebook is asked before a handler changes the workspace.
 */
#include "vela_engine/view/layout/tab.hpp"

#include "view/layout/background.hpp"

#include <vela_engine/router/route.hpp>
#include <vela_engine/service/activity.hpp>
#include <vela_engine/service/path_text.hpp>
#include <vela_engine/service/task.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/svg_icon.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/text/utf8.hpp>
#include <platform/reactive/event.hpp>
#include <platform/reactive/router.hpp>
#include <platform/reactive/task.hpp>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

namespace vela_engine::view::layout::tab {

namespace {

    constexpr std::string_view target = "vela_engine::view::layout::tab";

    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;
    namespace icon = tarn_ui::icon;

    Node location_icon(TabLocation location)
    {
        auto const props = icon::SvgIconProps::build();
        switch (location) {
        // With no file or no working folder there is nothing to compare, so a placeholder stands
        // where the icon would be.
        case TabLocation::Unknown:
            return Node::placeholder();
        case TabLocation::Document:
            return component(icon::SvgIcon<icon::lucide::FolderUp>, props);
        case TabLocation::WorkingFolder:
            return component(icon::SvgIcon<icon::lucide::FolderCheck>, props);
        case TabLocation::TaskFile:
            return component(icon::SvgIcon<icon::lucide::FolderKanban>, props);
        case TabLocation::Hidden:
            return component(icon::SvgIcon<icon::lucide::FolderMinus>, props);
        case TabLocation::BelowWorkingFolder:
            return component(icon::SvgIcon<icon::lucide::FolderDot>, props);
        case TabLocation::Elsewhere:
            return component(icon::SvgIcon<icon::lucide::FolderClosed>, props);
        }
        // Every case above returns, so control gets here just for a value without a case: a new
        // TabLocation needs one of its own.
        tarn_core::unreachable();
    }

    Node status_icon(NotebookTabProps const& props)
    {
        auto const icon_props = icon::SvgIconProps::build();
        // Closable wins over evaluating: closable() accepts a notebook without cells even during a
        // run, and such a tab gets the cross, not the spinner.
        if (props.closable)
            return component(icon::SvgIcon<icon::lucide::CircleX>, icon_props);
        if (props.evaluating)
            return component(icon::SvgIcon<icon::lucide::Loader>, icon_props);
        return component(icon::SvgIcon<icon::lucide::CircleDot>, icon_props);
    }

    // A run shows on its tab once it has lasted this long: a cell that answers at once (a Markdown cell rendered as
    // it is typed) leaves the tab as it was, which costs the page no extra paint per keystroke.
    constexpr std::chrono::milliseconds spinner_delay { 300 };

    // Whether the tab shows the notebook's run: at once for a tab drawn while the run is under way, after the
    // delay for a run that starts later. A coroutine of its own: the resource replaces its factory at every render.
    reactive::Task<bool> run_shown(reactive::UiLoop& loop, bool evaluating, bool delayed)
    {
        // The wait needs both flags. With evaluating false the answer comes at once, and a tab
        // first drawn during a run skips the 300 ms.
        if (evaluating && delayed)
            co_await reactive::sleep_for(loop, spinner_delay);
        co_return evaluating;
    }

    // Whether the position a tab was drawn at still holds its notebook.
    bool holds_notebook(Workspace const& workspace, std::size_t index, tarn_core::uuid::Uuid const& notebook_id)
    {
        // The bounds test comes first, so a position past the end, left over from a longer strip,
        // answers false without reading the list.
        return index < workspace.notebooks().size() && workspace.notebooks()[index].notebook_id == notebook_id;
    }

    // A failed record is logged and goes no further, so a tab still closes when its activity could
    // not be written.
    void log_activity_failure(tarn_core::Result<void> const& recorded)
    {
        if (recorded.is_error())
            TARN_ERROR(
                target, { "message", fmt::format("fail to record an activity: {}", recorded.error().message()) });
    }

} // namespace

// The order of the tests decides. With the working folder /w, /w/a.md gives WorkingFolder, or
// TaskFile if it has a task; a file in /w/sub fails the parent test and gives BelowWorkingFolder
// unless is_hidden_path claims it first; /x/a.md ends at Elsewhere unless hidden. A hidden file
// directly in /w counts as WorkingFolder, because its parent is compared first. The task flag
// makes no difference outside the working folder itself.
TabLocation tab_location(std::optional<std::filesystem::path> const& file_path,
    std::optional<std::string> const& document_url, std::optional<std::filesystem::path> const& working_dir,
    bool has_task)
{
    if (document_url)
        return TabLocation::Document;
    if (!working_dir || !file_path)
        return TabLocation::Unknown;
    if (service::same_path(file_path->parent_path(), *working_dir))
        return has_task ? TabLocation::TaskFile : TabLocation::WorkingFolder;
    if (explorer::is_hidden_path(*file_path))
        return TabLocation::Hidden;
    if (explorer::path_starts_with(*file_path, *working_dir))
        return TabLocation::BelowWorkingFolder;
    return TabLocation::Elsewhere;
}

// A notebook without cells can be closed whatever its flags say. One with cells must be neither
// modified nor evaluating, so a click on its tab cannot discard unsaved work or cut off a run.
bool closable(Notebook const& notebook)
{
    return notebook.cell_order().empty()
        || (!notebook.has(NotebookFlag::Modified) && !notebook.has(NotebookFlag::Evaluating));
}

NotebookTabProps notebook_tab_props(std::size_t index, Notebook const& notebook, std::size_t active_index)
{
    NotebookTabProps props;
    props.file_path = notebook.file_path;
    props.document_url = notebook.document_url;
    // The title stays unset when there is no path, when the path ends in a separator, or when the
    // name is not valid UTF-8; NotebookTab then writes "Untitled". The path itself is kept in the
    // props in each case.
    if (notebook.file_path && notebook.file_path->has_filename()
        && platform::base::text::is_valid_utf8(notebook.file_path->filename().native()))
        props.title = notebook.file_path->filename().native();
    props.notebook_id = notebook.notebook_id;
    props.index = index;
    props.active_index = active_index;
    props.modified = notebook.has(NotebookFlag::Modified);
    props.evaluating = notebook.has(NotebookFlag::Evaluating);
    props.has_task = notebook.has(NotebookFlag::Task);
    props.closable = closable(notebook);
    return props;
}

// Looks up on a worker whether a task is linked to the file and, if so, marks the notebook with
// the Task flag, which turns its icon from WorkingFolder to TaskFile. The flag is set here but
// never cleared. Parameters are taken by value because the coroutine runs on after its caller has
// returned.
reactive::Task<void> task_link_check_task(Scope& scope, std::filesystem::path file_path, Signal<Workspace> workspace,
    std::size_t index, tarn_core::uuid::Uuid notebook_id)
{
    // A task names its file by the path's stored text: a backslash is a file-name character, not a separator.
    auto lookup = scope.run_on_worker([context = use_services(scope), file_text = service::path_text(file_path)] {
        return service::task::has_task_for_file(context, file_text);
    });
    auto found = co_await lookup;
    // A failed lookup counts as no task: the notebook keeps the flags it had and nothing is
    // logged.
    if (found.is_error() || !found.value())
        co_return;
    // Tabs may have been closed during the lookup, so the position is checked again before the
    // flag goes to whatever notebook stands there.
    if (!holds_notebook(workspace.peek(), index, notebook_id))
        co_return;
    workspace.update([&](Workspace& current) {
        if (auto* notebook = current.notebook_at(index))
            notebook->set(NotebookFlag::Task);
    });
}

// Records on a worker that the file's tab was clicked. A notebook without a file has nothing to
// record. The path and the URL are moved out of the coroutine's own copies, so they must not be
// read after the job is built.
reactive::Task<void> tab_activity_task(
    Scope& scope, std::optional<std::filesystem::path> file_path, std::optional<std::string> document_url)
{
    if (!file_path)
        co_return;
    auto record = scope.run_on_worker(
        [context = use_services(scope), file = std::move(*file_path), url = std::move(document_url)] {
            return service::activity::record_file_status_activity(file, url, service::activity::Panel::Main, context);
        });
    log_activity_failure(co_await record);
}

// Writes the closing to the activity record first, then closes the notebook. A notebook without a
// file skips the record and goes straight to the checks; a failed record does not keep the tab
// open.
reactive::Task<void> close_tab_task(Scope& scope, std::optional<std::filesystem::path> file_path,
    std::optional<std::string> document_url, Signal<Workspace> workspace, std::size_t index,
    tarn_core::uuid::Uuid notebook_id)
{
    if (file_path) {
        auto record = scope.run_on_worker([context = use_services(scope), file = std::move(*file_path),
                                              url = std::move(document_url)] {
            return service::activity::record_file_closed_activity(file, url, service::activity::Panel::Main, context);
        });
        log_activity_failure(co_await record);
    }
    // The strip may have changed while the activity was written: a position that holds another notebook now, or a
    // notebook that has gained unsaved changes, is left alone.
    auto const& now = workspace.peek();
    // The left test must stay first, since it proves the index that the right one uses. No
    // co_await stands between this check and the update below, so its answer still holds when the
    // notebook is closed.
    if (!holds_notebook(now, index, notebook_id) || !closable(now.notebooks()[index]))
        co_return;
    auto& evaluations = use_evaluations(scope);
    // The closed notebook's backup goes with it.
    drop_backups_taken();
    workspace.update([&](Workspace& current) { current.close_notebook(index, evaluations); });
}

Node NotebookTab(Scope& scope, NotebookTabProps const& props)
{
    auto const workspace = use_signal<Workspace>(scope);
    auto const folder_tree = use_signal<extension::file::FolderTreeId>(scope);
    // Read through a memo, so that the tab follows the working folder's value rather than each
    // write to the workspace.
    auto const working_dir = scope.use_memo([workspace] { return workspace.read().active_notebook().working_dir; });
    auto const location = tab_location(props.file_path, props.document_url, working_dir.read(), props.has_task);

    auto on_mounted = [&scope, workspace, props](Event&) {
        if (!props.file_path)
            return;
        // The lambda just builds the task. Its captures are passed as by-value parameters and so
        // live in the coroutine's own frame once the lambda is gone.
        scope.spawn([&scope, workspace, file = *props.file_path, index = props.index, id = props.notebook_id] {
            return task_link_check_task(scope, file, workspace, index, id);
        });
    };
    // The tab is the way back to the notebook page from the search or the dashboard; it shows as active only there.
    auto const* provided = scope.try_use_context<reactive::Router<router::Route>>();
    // The router is copied so that the click handler holds its own. Without a router in the
    // context, the notebook page counts as shown and a click does not navigate.
    auto const navigator = provided ? std::optional(*provided) : std::nullopt;
    bool const notebook_shown
        = !navigator || std::holds_alternative<router::Route::ActiveNotebook>(navigator->current().page());
    auto on_click = [&scope, workspace, folder_tree, props, navigator](Event& event) {
        if (navigator)
            navigator->show(router::Route());
        scope.spawn(
            [&scope, file = props.file_path, url = props.document_url] { return tab_activity_task(scope, file, url); });
        // The click may come from a tab drawn before the strip changed; if its position now holds
        // another notebook, the active one stays as it is.
        if (holds_notebook(workspace.peek(), props.index, props.notebook_id))
            workspace.update([&](Workspace& current) { (void)current.set_active(props.index); });
        folder_tree.set(extension::file::FolderTreeId {});
        event.stop_propagation();
    };
    // Tests the real props, not the softened copy made below. In the first 300 ms of a run the
    // cross can still be drawn for a notebook that is no longer closable, and a click on it then
    // activates the tab instead of closing it.
    auto on_status_click = [&scope, workspace, props](Event& event) {
        // A dot or a spinner is no close button: the click goes on to the tab, which activates the notebook.
        if (!props.closable)
            return;
        scope.spawn([&scope, workspace, file = props.file_path, url = props.document_url, index = props.index,
                        id = props.notebook_id] { return close_tab_task(scope, file, url, workspace, index, id); });
        // Without this the same click would also reach the tab's own handler and activate the
        // notebook being closed.
        event.stop_propagation();
    };

    // False during the first render and true from then on. The resource's factory copies the value
    // before it is set below, so a run already under way at the first render shows at once, and a
    // later one waits.
    auto& drawn = scope.use_hook<bool>([] { return false; });
    auto const run = scope.use_resource(props.evaluating,
        [&loop = scope.loop(), props, delayed = drawn] { return run_shown(loop, props.evaluating, delayed); });
    drawn = true;
    // Until the run shows, the tab looks as it does between runs.
    auto shown = props;
    // A resource without a value yet counts as not shown. An unmodified notebook with cells has
    // closable false during its run, so closable is worked out again from modified alone: the
    // cross stays for 300 ms, then the spinner replaces it. A modified one keeps its dot for that
    // time.
    if (props.evaluating && !run.read().value_or(false)) {
        shown.evaluating = false;
        shown.closable = !props.modified;
    }

    std::string status_class = shown.closable ? "notebook-tab-close" : "";
    status_class += ' ';
    if (shown.evaluating)
        status_class += "notebook-tab-spin";

    Element item("li");
    item.attribute("class",
        std::string("notebook-tab ") + (props.index == props.active_index && notebook_shown ? "is-active" : ""));
    // Set for any tab with a file, also where the label says "Untitled" because the file name is
    // not valid UTF-8.
    if (props.file_path)
        item.attribute("title", service::display_path_text(*props.file_path));
    return item.on(EventType::Mounted, std::move(on_mounted))
        .on(EventType::Click, std::move(on_click))
        .child(Element("a")
                   .child(location_icon(location))
                   .child(Element("span").child(Node::text(props.title.value_or("Untitled"))).build())
                   .child(Element("span")
                              .attribute("class", std::move(status_class))
                              .on(EventType::Click, std::move(on_status_click))
                              .child(status_icon(shown))
                              .build())
                   .build())
        .build();
}

// The active position is copied into every entry, so each tab can tell by itself whether it is the
// active one.
std::vector<NotebookTabProps> notebook_tabs_props(Workspace const& workspace)
{
    std::vector<NotebookTabProps> all;
    all.reserve(workspace.notebooks().size());
    for (std::size_t index = 0; index < workspace.notebooks().size(); ++index)
        all.push_back(notebook_tab_props(index, workspace.notebooks()[index], workspace.active()));
    return all;
}

Node NotebookTabStrip(Scope& scope)
{
    auto const workspace = use_signal<Workspace>(scope);
    auto const shown = scope.use_memo([workspace] { return notebook_tabs_props(workspace.read()); });
    std::vector<Node> tabs;
    // Keyed by notebook id, not position: when the tab at 0 closes, the one from 1 moves to 0 and
    // keeps its own hook state.
    for (auto const& props : shown.read())
        tabs.push_back(component(NotebookTab, props, props.notebook_id.to_string()));
    return Element("div").attribute("class", "tabs").child(Element("ul").children(std::move(tabs)).build()).build();
}

} // namespace vela_engine::view::layout::tab
