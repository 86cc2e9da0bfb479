/*
 * Renders the task panel, its cards and the forms that create and update a task. RecentTasks loads
 * the listing on a worker, keeps the latest success and hands it on as TaskCard components; a card
 * holds a progress bar, an info view and an UpdateTaskForm, while the panel is given a builder for
 * NewTaskForm. Results travel upward through handlers: a successful form calls on_done, and a card
 * passes that on as on_change. Cards and update forms are memoized on the task's id and version,
 * so a changed task needs a new version to be drawn again.
 */
#include "../form_parts.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/model/values.hpp>
#include <vela_engine/service/activity.hpp>
#include <vela_engine/service/task.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/info.hpp>
#include <vela_engine/view/user/status.hpp>
#include <vela_engine/view/user/task.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_ui/feedback/modal.hpp>
#include <tarn_ui/feedback/result.hpp>
#include <tarn_ui/form/button.hpp>
#include <tarn_ui/form/checkbox.hpp>
#include <tarn_ui/form/field.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/shapes.hpp>

#include <tarn_core/application/static_record.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace vela_engine::view::user::task {

namespace {

    // Shared by this panel's error log entries and by the opening of a file from a card.
    constexpr std::string_view target = "vela_engine::view::user::task";

    using model::task::Task;
    using vela_notebook::workspace::Workspace;
    using TaskList = tarn_core::Result<std::vector<Task>>;
    namespace lucide = tarn_ui::icon::lucide;

    // The listing that the panel shows: the latest one that succeeded.
    struct Listed {
        // Replaced as a whole by each successful listing; an error leaves the old tasks in place.
        std::vector<Task> tasks;
        // Tells an empty listing from one that has not arrived. RecentTasks checks it before
        // creation_offered, because an empty vector would pass the duplicate check there for any
        // file.
        bool loaded = false;
    };

    // The coroutine behind the panel's resource. Both signals are read inside the run, so choosing
    // another manager or project lists the tasks again.
    reactive::Task<TaskList> load_recent_tasks(Scope& scope, Signal<extension::manager::Manager> manager,
        Signal<model::project::Project> selected, TrackingServices services)
    {
        // Plain ids are copied out before the await, so the worker's lambda holds values and never
        // touches a signal from another thread.
        auto const manager_id = manager.get().id;
        auto const project_id = selected.get().id;
        // Named before the await: g++ 12 mishandles temporaries inside a co_await expression.
        auto listing = scope.run_on_worker([services = std::move(services), manager_id, project_id] {
            // Runs on the worker thread and uses only what the lambda captured.
            return service::task::list_tasks(services.context, manager_id, project_id);
        });
        // A failed listing is handed on as an error value; RecentTasks then skips it.
        auto tasks = co_await listing;
        co_return tasks;
    }

    // The folder of a normalised path: the text before its last slash ("/" for a file at the root).
    std::optional<std::string> parent_folder(std::string const& path)
    {
        // For "/a/b.py" the last slash is at index 2, which gives "/a". For "/b.py" it is at index
        // 0, where the plain substring would be empty, so "/" is returned instead.
        auto const slash = path.rfind('/');
        // A bare file name has no known folder, and creation_offered turns it down.
        if (slash == std::string::npos)
            return std::nullopt;
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }

    // A new task is offered for the active notebook's file when it lies directly in the working folder of the
    // selected active project and no listed task has that file.
    bool creation_offered(
        std::vector<Task> const& tasks, Workspace const& workspace, model::project::Project const& project)
    {
        // A project with a nil id or any status other than "Active" ends the check before a path
        // is looked at.
        if (project.id.is_nil() || project.status != "Active")
            return false;
        // Empty for a notebook that has no file; there is then nothing to attach a task to.
        auto const& file = workspace.active_notebook().file_path;
        if (!file)
            return false;
        // The comparisons below are plain string comparisons, so the separators must have the same
        // form on both sides.
        auto const path = normalize_path_separators(*file);
        auto const folder = parent_folder(path);
        // An exact match, so subfolders do not count: with the working folder "/p", the file
        // "/p/x.py" passes and "/p/sub/x.py" does not.
        if (!folder || *folder != project.working_dir)
            return false;
        // True for an empty list as well, so the first task of a project can be offered.
        return std::none_of(tasks.begin(), tasks.end(), [&](Task const& task) { return task.file_path == path; });
    }

    // Stands in for a comparison of every field. Both memoize functions rely on it, so a field
    // that differs under an unchanged version goes unnoticed.
    bool same_task(Task const& left, Task const& right)
    {
        return left.id == right.id && left.version == right.version;
    }

    // 5 becomes "5 h".
    std::string hours_text(std::uint32_t hours)
    {
        return fmt::format("{} h", hours);
    }

    // Builds one radio for each entry of DIFFICULTY_LEVEL. They share the name "difficulty_level",
    // which makes the browser treat them as one group and send a single value.
    Node level_radios(std::string_view checked)
    {
        std::vector<Node> radios;
        for (auto const& entry : tarn_core::application::DIFFICULTY_LEVEL->entries()) {
            auto radio = tarn_ui::form::RadioProps { .children
                = Element("span").attribute("class", "ml-1 mr-5").child(Node::text(entry.label)).build() };
            radio.push_attribute("name", std::nullopt, "difficulty_level");
            radio.push_attribute("value", std::nullopt, std::string(entry.value));
            // Compares with the entry's value, not its label. If nothing matches, no radio starts
            // out checked.
            radio.push_flag("checked", entry.value == checked);
            radios.push_back(component(&tarn_ui::form::Radio, std::move(radio)));
        }
        // With no entries a placeholder takes the place of an empty fragment.
        if (radios.empty())
            return Node::placeholder();
        return Node::fragment(std::move(radios));
    }

    // A number input with its unit as a static addon.
    Node hours_input(tarn_ui::form::InputProps input, std::string unit)
    {
        auto addon = tarn_ui::form::ButtonProps { .color = "static", .children = Node::text(std::move(unit)) };
        return component(&tarn_ui::form::FormAddons,
            tarn_ui::form::FormAddonsProps::build(0,
                { component(&tarn_ui::form::Input, std::move(input)),
                    component(&tarn_ui::form::Button, std::move(addon)) }));
    }

    // The range is only handed to the browser as attributes; value is not clamped here, so a
    // caller has to pass one that lies between min and max.
    tarn_ui::form::InputProps number_input(
        std::string name, std::uint32_t value, std::uint32_t min, std::uint32_t max, bool read_only)
    {
        auto props = tarn_ui::form::InputProps { .value = std::to_string(value) };
        props.push_attribute("type", std::nullopt, "number");
        props.push_attribute("name", std::nullopt, std::move(name));
        props.push_number("min", min);
        props.push_number("max", max);
        props.push_number("step", 1);
        // A read-only input is still sent with its form, unlike a disabled one, so the field stays
        // among the submitted values.
        props.push_flag("readonly", read_only);
        return props;
    }

    // Lays the cells out side by side in the given order. The vector is taken by value, so each
    // node can be moved into its column.
    Node columns(std::vector<Node> cells)
    {
        Element row("div");
        row.attribute("class", "columns mb-0");
        for (auto& cell : cells)
            row.child(Element("div").attribute("class", "column").child(std::move(cell)).build());
        return row.build();
    }

} // namespace

// Returns true when the stored props can stay and the card need not be drawn again, and false
// after taking over the new task.
bool TaskCardProps::memoize(TaskCardProps& stored, TaskCardProps const& fresh)
{
    // Done before the comparison, so that a card which is kept still calls the newest handler.
    // Moving it below the early return would leave such a card with an outdated one.
    stored.on_change.repoint(fresh.on_change);
    if (same_task(stored.task, fresh.task))
        return true;
    stored.task = fresh.task;
    return false;
}

// Follows the same rule as TaskCardProps::memoize, with on_done as the handler that is repointed
// on every call.
bool UpdateTaskFormProps::memoize(UpdateTaskFormProps& stored, UpdateTaskFormProps const& fresh)
{
    stored.on_done.repoint(fresh.on_done);
    if (same_task(stored.task, fresh.task))
        return true;
    stored.task = fresh.task;
    return false;
}

// Pairs each task with the TaskCard component; RecentTasks passes this function on as the builder
// of its cards.
std::vector<Node> task_card_list(std::vector<Task> const& tasks, int column_width, ChangeHandler const& on_change)
{
    return detail::card_cells(tasks, column_width, &TaskCard, on_change);
}

// Draws the panel from the last good listing rather than from the resource itself, so a failed
// reload does not empty it.
Node RecentTasks(Scope& scope, RecentTasksProps const& props)
{
    auto workspace = view::layout::use_signal<Workspace>(scope);
    auto manager = use_manager(scope);
    auto selected = use_selected_project(scope);
    auto const services = use_tracking_services(scope);
    auto modal_open = scope.use_signal(false);
    auto listing = scope.use_resource(
        [&scope, manager, selected, services] { return load_recent_tasks(scope, manager, selected, services); });
    // Hook state lives across renders, unlike a local variable. That also lets the card builder
    // below hold a reference to it.
    auto& listed = scope.use_hook<Listed>([] { return Listed {}; });
    // Without a value, or with an error, the assignment is skipped and the earlier tasks remain. A
    // success also sets loaded, which is never set back here.
    if (auto const& value = listing.read(); value && !value->is_error())
        listed = { value->value(), true };

    auto const& current = workspace.read();
    // The button for a new task depends on loaded first, then on creation_offered. The reload
    // callback restarts the same resource, whose result reaches the cards through listed on a
    // later render.
    return detail::render_recent_panel({ "tasks", icon_node<tarn_ui::icon::font_awesome_solid::ListCheck>(16, false),
        listed.loaded && creation_offered(listed.tasks, current, selected.read()), current.panel_open, modal_open,
        [listing] { listing.restart(); }, props.on_change,
        [&listed](int width, ChangeHandler const& on_change) { return task_card_list(listed.tasks, width, on_change); },
        [](ChangeHandler on_done) {
            return component(&NewTaskForm, NewTaskFormProps { .on_done = std::move(on_done) });
        } });
}

// Draws one task. The file marker depends on a lookup done by a worker, so a card may first appear
// with the "checking" marker and change when the answer arrives.
Node TaskCard(Scope& scope, TaskCardProps const& props)
{
    auto workspace = view::layout::use_signal<Workspace>(scope);
    auto info_open = scope.use_signal(false);
    auto form_open = scope.use_signal(false);
    auto const& task = props.task;

    auto const& file = workspace.read().active_notebook().file_path;
    // The notebook's path is normalised before it is compared, while task.file_path is taken as it
    // is and must already use forward slashes.
    bool const is_current = file && normalize_path_separators(*file) == task.file_path;
    // Nothing while a worker looks the file up: the card marks neither a missing file nor a link until then.
    auto const file_exists = use_path_exists(scope, task.file_path);
    // Only these two statuses give the card an edit title.
    bool const editable = task.status == "Active" || task.status == "Completed";

    auto texts = TARN_MUST(Texts::translate({ "task-card.view", "task-info", "update-task-form" }));
    auto const& t = texts;
    // The order of the tests matters. file_exists is an optional: empty means not known yet, and
    // only after that test may its value be read. A missing file wins over the current one, so an
    // open notebook whose file has gone is marked as broken.
    auto const marker_key = !file_exists ? "task-card.checking-path"
        : !*file_exists                  ? "task-card.broken-path"
        : is_current                     ? "task-card.current-file"
                                         : "task-card.file-path";
    auto marker_title = TARN_MUST(localize(marker_key, tarn_core::i18n::Arguments { { "file-path", task.file_path } }));
    Node marker;
    // These branches repeat the order used for marker_key; a change to one has to be made in the
    // other, or the icon and its title disagree.
    if (!file_exists) {
        marker
            = detail::icon_span("has-text-grey mr-1", std::move(marker_title), icon_node<lucide::FileCheck>(16, true));
    } else if (!*file_exists) {
        marker = detail::icon_span("has-text-danger mr-1", std::move(marker_title), icon_node<lucide::FileX>(16, true));
    } else if (is_current) {
        // The current file gets a plain icon and no link, since it is already the active notebook.
        marker
            = detail::icon_span("has-text-link mr-1", std::move(marker_title), icon_node<lucide::FileCheck>(16, true));
    } else {
        // Reached only for a file that exists and is not the current one. The path is copied into
        // the listener because a click comes after this render has ended.
        marker = detail::icon_link("has-text-current mr-1", std::move(marker_title),
            icon_node<lucide::FileCheck>(16, true), [&scope, workspace, file_path = task.file_path](Event&) {
                scope.spawn([&scope, workspace, file_path]() -> reactive::Task<void> {
                    co_await view::layout::open_in_workspace(
                        view::layout::opening_of(scope, workspace, target), file_path);
                    // Runs after the opening has been awaited, so the activity is not recorded
                    // ahead of it.
                    co_await record_task_file_activity(scope, file_path);
                });
            });
    }
    // Stays empty for a task that is not editable, and record_card then receives no edit title.
    std::optional<std::string> edit_title;
    if (editable) {
        auto title = TARN_MUST(localize("task-card.edit"));
        edit_title = std::move(title);
    }

    // The handler is copied because the closures below can be called after this render, when the
    // props reference may no longer be valid.
    auto const on_change = props.on_change;
    auto status_bar = StatusBarProps { .name = task.name,
        .status = task.status,
        .id = task.id,
        .points = task.final_points,
        .on_change = detail::change_handler([on_change] { on_change(std::monostate {}); }) };
    // Given to UpdateTaskForm as on_done. It closes the form first and then reports the change, so
    // the card's own state is settled before its owner reacts.
    auto close_update_task_form = detail::change_handler([form_open, on_change] {
        form_open.set(false);
        on_change(std::monostate {});
    });
    // The info view and the form each get their own copy of the task. Their visibility is held in
    // the two signals created above, so it survives a new render of the card.
    return detail::record_card({
        .class_text = is_current ? "simple-card is-current" : "simple-card ",
        .marker = std::move(marker),
        .view_title = t["task-card.view"],
        .edit_title = std::move(edit_title),
        .tags = task_level_tags(task),
        .status = component(&TaskStatus, std::move(status_bar)),
        .select_title = {},
        .on_select = {},
        .name = task.name,
        .start_date = task.start_date,
        .end_date = task.end_date,
        .extra = component(&TaskProgress,
            TaskProgressProps {
                .estimated_manhours = task.estimated_manhours, .actual_manhours = task.actual_manhours }),
        .info_open = info_open,
        .info_title = t["task-info"],
        .info = component(&ViewTaskInfo, TaskInfoProps { .task = task }),
        .edit_open = form_open,
        .form_title = t["update-task-form"],
        .form = component(&UpdateTaskForm, UpdateTaskFormProps { .task = task, .on_done = close_update_task_form }),
    });
}

// Shows actual against estimated hours. Within the estimate, the green part is the share of the
// estimate used; beyond it, the whole bar stands for the actual hours, the estimate is the inner
// part and the red remainder is the excess.
Node TaskProgress(Scope&, TaskProgressProps const& props)
{
    auto const estimated = props.estimated_manhours;
    auto const actual = props.actual_manhours;
    tarn_core::i18n::Arguments arguments;
    arguments.set("estimated-manhours", estimated);
    arguments.set("actual-manhours", actual);
    auto tooltip = TARN_MUST(localize("task-card.progress", std::move(arguments)));
    // Equal values are not an overrun: 8 of 8 hours gives a full green bar.
    bool const overrun = actual > estimated;
    // Whole percentages, rounded down and never above 100. With 8 estimated and 6 actual hours it
    // is 600 / 8 = 75; with 8 and 10 it is 800 / 10 = 80. The max keeps an estimate of 0 from
    // dividing by zero, and in an overrun actual is at least 1.
    auto const width = overrun ? estimated * 100 / actual : actual * 100 / std::max(estimated, 1U);
    // Leaves the class attribute out when no class is given, as for the separator.
    auto span = [](std::string class_text, std::string text) {
        Element element("span");
        if (!class_text.empty())
            element.attribute("class", std::move(class_text));
        return element.child(Node::text(std::move(text))).build();
    };
    // The text reads "6 h / 8 h" within the estimate and "8 h + 2 h" for 10 hours against 8. The
    // unsigned subtraction is evaluated only in an overrun, so it cannot wrap around.
    return Element("div")
        .attribute("class", "task-progress")
        .attribute("title", std::move(tooltip))
        .child(Element("div")
                   .attribute("class", overrun ? "progress-bar has-background-danger" : "progress-bar")
                   .child(Element("div")
                              .attribute("class", overrun ? "has-background-link" : "has-background-success")
                              .style("width", fmt::format("{}%", width))
                              .build())
                   .build())
        .child(Element("div")
                   .child(overrun ? span("has-text-link", hours_text(estimated))
                                  : span("has-text-success", hours_text(actual)))
                   .child(span("", overrun ? " + " : " / "))
                   .child(overrun ? span("has-text-danger", hours_text(actual - estimated))
                                  : span("has-text-link", hours_text(estimated)))
                   .build())
        .build();
}

// Takes the path by value, because the coroutine is suspended while the worker runs and a
// reference could end in the meantime.
reactive::Task<void> record_task_file_activity(Scope& scope, std::string file_path)
{
    auto const services = use_tracking_services(scope);
    auto record = scope.run_on_worker([services, file_path = std::move(file_path)] {
        return service::activity::record_file_status_activity(
            file_path, std::nullopt, service::activity::Panel::Main, services.context);
    });
    auto recorded = co_await record;
    // A failure is logged and goes no further, so it does not reach the code that opened the file.
    if (recorded.is_error())
        TARN_ERROR(target, { "message", "fail to record an activity: " + std::string(recorded.error().message()) });
}

// The inputs' names become the keys of the map given to insert_task, so renaming one changes what
// the service receives.
Node NewTaskForm(Scope& scope, NewTaskFormProps const& props)
{
    auto workspace = view::layout::use_signal<Workspace>(scope);
    auto const services = use_tracking_services(scope);
    // Read by the render, not by the submission's run: a later change of the manager never submits again.
    auto const manager_id = use_manager(scope).read().id;
    auto const& project = use_selected_project(scope).read();
    // This closure runs on a worker and therefore captures copies of the services and the id.
    auto submission = use_form_submission(scope, [services, manager_id](tarn_core::json::Map fields) {
        return service::task::insert_task(services.context, services.update_user_stats, manager_id, std::move(fields));
    });
    auto const today = model::local_date(services.context.now());
    // The initial values count only at the first render; later renders get the same signals back
    // with what the user has entered.
    StartDate start { scope.use_signal(today) };
    // Starts without text, so the end date is blank until the user picks one, and the required
    // flag asks for it.
    KeptText end { scope.use_signal(std::optional<std::string>()) };
    auto texts
        = TARN_MUST(Texts::translate({ "new-task-form.project", "new-task-form.file-path", "new-task-form.level-info",
            "new-task-form.time-unit", "new-task-form.submit", "new-task-form.reset", "new-task-form.success",
            "new-task-form.error", "new-task-form.name", "new-task-form.difficulty-level", "new-task-form.start-date",
            "new-task-form.end-date", "new-task-form.estimated-manhours", "new-task-form.description" }));
    auto const& t = texts;

    // The end date's limits below are derived from this value, so they move when the user changes
    // the start.
    auto const start_date = start.date.read();
    // The start may lie up to three months on either side of today: on 15 May the range is 15
    // February to 15 August.
    auto start_input
        = date_input("start_date", model::add_months(today, -3), model::add_months(today, 3), format_date(start_date));
    start_input.on_change = tarn_ui::TextHandler(start.change_handler());
    // The end runs from the start to three months after it: a start on 1 March allows 1 March to 1
    // June. A text already entered is kept when the start moves.
    auto end_input = date_input("end_date", start_date, model::add_months(start_date, 3), end.text.read());
    end_input.on_change = tarn_ui::TextHandler(end.change_handler());
    auto name = tarn_ui::form::InputProps::build();
    name.push_attribute("name", std::nullopt, "name");
    name.push_flag("required", true);
    // Starts at 0 and accepts whole hours from 0 to 100.
    auto estimated = number_input("estimated_manhours", 0, 0, 100, false);
    auto description = tarn_ui::form::TextareaProps::build().rows(3);
    description.push_attribute("name", std::nullopt, "description");
    description.push_flag("required", true);

    std::vector<Node> fields;
    // The project's name is only shown; the hidden input carries its id into the submitted values.
    fields.push_back(
        Element("div")
            .attribute("class", "field-info is-pulled-right")
            .child(detail::labelled_info(icon_node<lucide::Box>(16, false), t["new-task-form.project"], project.name))
            .child(detail::hidden_input("project_id", uuid_to_string(project.id)))
            .build());
    fields.push_back(detail::marked_field(t["new-task-form.name"], component(&tarn_ui::form::Input, std::move(name))));
    fields.push_back(detail::hint(icon_node<lucide::Info>(16, false), t["new-task-form.level-info"]));
    // "Easy" has to match the value of an entry in DIFFICULTY_LEVEL to be checked at the start.
    fields.push_back(detail::marked_field(t["new-task-form.difficulty-level"], level_radios("Easy")));
    fields.push_back(columns({
        detail::marked_field(t["new-task-form.start-date"], component(&tarn_ui::form::Input, std::move(start_input))),
        detail::marked_field(t["new-task-form.end-date"], component(&tarn_ui::form::Input, std::move(end_input))),
        detail::marked_field(
            t["new-task-form.estimated-manhours"], hours_input(std::move(estimated), t["new-task-form.time-unit"])),
    }));
    // A notebook without a file adds no file_path, so the key is then absent from the submission.
    // Otherwise the path is sent in the same forward-slash form that creation_offered compares.
    if (auto const& file = workspace.read().active_notebook().file_path) {
        auto const path = normalize_path_separators(*file);
        fields.push_back(Element("div")
                             .attribute("class", "field-info is-pulled-right")
                             .child(detail::labelled_info(
                                 icon_node<lucide::FileCheck>(16, false), t["new-task-form.file-path"], path))
                             .child(detail::hidden_input("file_path", path))
                             .build());
    }
    fields.push_back(detail::marked_field(
        t["new-task-form.description"], component(&tarn_ui::form::Textarea, std::move(description))));
    fields.push_back(
        detail::form_buttons(t["new-task-form.submit"], t["new-task-form.reset"], submission.submitted.read()));
    // Success calls on_done with a copy of the handler; an error is shown with the translated text
    // and logged here with its details.
    return submission.form(
        t["new-task-form.success"], t["new-task-form.error"], [on_done = props.on_done] { on_done(std::monostate {}); },
        [](tarn_core::error::Error const& error) {
            TARN_ERROR(target, { "message", "fail to create new task: " + std::string(error.message()) });
        },
        std::move(fields));
}

// Edits an existing task. A completed task gets a narrower form: dates and hours are read-only and
// the summary is edited in place of the description, while name and difficulty stay open.
Node UpdateTaskForm(Scope& scope, UpdateTaskFormProps const& props)
{
    auto const services = use_tracking_services(scope);
    auto const& task = props.task;
    // Copied so that the worker's closure and the error logger do not depend on the props.
    auto const id = task.id;
    auto submission = use_form_submission(scope, [services, id](tarn_core::json::Map fields) {
        return service::task::update_task(services.context, id, std::move(fields));
    });
    // Filled from the task at the first render only; afterwards the signals hold the user's
    // entries, even if the props bring another version of the task.
    StartDate start { scope.use_signal(task.start_date) };
    KeptText end { scope.use_signal(std::optional(format_date(task.end_date))) };
    auto texts = TARN_MUST(Texts::translate({ "update-task-form.file-path", "update-task-form.level-info",
        "update-task-form.time-unit", "update-task-form.submit", "update-task-form.reset", "update-task-form.success",
        "update-task-form.error", "update-task-form.name", "update-task-form.difficulty-level",
        "update-task-form.start-date", "update-task-form.end-date", "update-task-form.actual-manhours",
        "update-task-form.summary", "update-task-form.description" }));
    auto const& t = texts;
    bool const completed = task.status == "Completed";

    auto const start_date = start.date.read();
    // Unlike in NewTaskForm, the range is centred on the chosen start, not on today, so it shifts
    // with each change: 10 June allows 10 March to 10 September, and picking 10 September then
    // allows up to 10 December.
    auto start_input = date_input(
        "start_date", model::add_months(start_date, -3), model::add_months(start_date, 3), format_date(start_date));
    start_input.on_change = tarn_ui::TextHandler(start.change_handler());
    start_input.push_flag("readonly", completed);
    auto end_input = date_input("end_date", start_date, model::add_months(start_date, 3), end.text.read());
    end_input.on_change = tarn_ui::TextHandler(end.change_handler());
    end_input.push_flag("readonly", completed);
    auto name = tarn_ui::form::InputProps { .value = task.name };
    name.push_attribute("name", std::nullopt, "name");
    name.push_flag("required", true);
    // The recorded hours are also the minimum, so the input lets them grow but not shrink: with 5
    // recorded, it accepts 5 up to the model's maximum.
    auto actual = number_input(
        "actual_manhours", task.actual_manhours, task.actual_manhours, model::task::max_actual_manhours, completed);
    auto const& text = completed ? task.summary : task.description;
    auto text_area = tarn_ui::form::TextareaProps { .value = text };
    text_area.rows(static_cast<std::int64_t>(extension::init::textarea_rows(text)));
    // The name decides which of the two texts is sent; the other one is not part of the
    // submission. It must follow the same condition as the choice of text above and the label
    // below.
    text_area.push_attribute("name", std::nullopt, completed ? "summary" : "description");
    text_area.push_flag("required", true);

    std::vector<Node> fields;
    fields.push_back(
        detail::marked_field(t["update-task-form.name"], component(&tarn_ui::form::Input, std::move(name))));
    fields.push_back(detail::hint(icon_node<lucide::Info>(16, false), t["update-task-form.level-info"]));
    fields.push_back(detail::marked_field(t["update-task-form.difficulty-level"], level_radios(task.difficulty_level)));
    fields.push_back(columns({
        detail::marked_field(
            t["update-task-form.start-date"], component(&tarn_ui::form::Input, std::move(start_input))),
        detail::marked_field(t["update-task-form.end-date"], component(&tarn_ui::form::Input, std::move(end_input))),
        detail::marked_field(
            t["update-task-form.actual-manhours"], hours_input(std::move(actual), t["update-task-form.time-unit"])),
    }));
    // Shown for information only: there is no hidden input, so an update does not send the path.
    fields.push_back(Element("div")
                         .attribute("class", "field-info is-pulled-right")
                         .child(detail::labelled_info(
                             icon_node<lucide::FileCheck>(16, false), t["update-task-form.file-path"], task.file_path))
                         .build());
    fields.push_back(detail::marked_field(t[completed ? "update-task-form.summary" : "update-task-form.description"],
        component(&tarn_ui::form::Textarea, std::move(text_area))));
    fields.push_back(
        detail::form_buttons(t["update-task-form.submit"], t["update-task-form.reset"], submission.submitted.read()));
    // The id goes into the log entry so that a failure can be traced to its task.
    return submission.form(
        t["update-task-form.success"], t["update-task-form.error"],
        [on_done = props.on_done] { on_done(std::monostate {}); },
        [id](tarn_core::error::Error const& error) {
            TARN_ERROR(target,
                { "message", fmt::format("fail to update the task `{}`: {}", uuid_to_string(id), error.message()) });
        },
        std::move(fields));
}

} // namespace vela_engine::view::user::task
