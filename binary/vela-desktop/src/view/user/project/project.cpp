/*
 * Shows the user's recent projects as a panel of cards and provides the forms that create and edit
 * a project. The panel loads its listing on a worker, keeps the latest successful one and hands it
 * to the card list; each card then combines the project with the workspace's folder, the selected
 * project and a folder check. Both forms go through one renderer, which takes their differences as
 * a setup value and passes the submitted fields to the project service. Changes travel back
 * through the change handlers. Choosing a card's folder records an activity first, and only then
 * alters the workspace and the folder tree.
 */
#include "../form_parts.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/model/values.hpp>
#include <vela_engine/service/activity.hpp>
#include <vela_engine/service/project.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/info.hpp>
#include <vela_engine/view/user/project.hpp>
#include <vela_engine/view/user/status.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_ui/feedback/modal.hpp>
#include <tarn_ui/feedback/result.hpp>
#include <tarn_ui/form/checkbox.hpp>
#include <tarn_ui/form/input.hpp>
#include <tarn_ui/icon/shapes.hpp>

#include <tarn_core/application/static_record.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace vela_engine::view::user::project {

namespace {

    // Log target of the failures reported here. The status bar logs its project failures under the
    // same text, so a log filter finds both.
    constexpr std::string_view target = "vela_engine::view::user::project";

    using model::project::Project;
    using vela_notebook::workspace::Workspace;
    using ProjectList = tarn_core::Result<std::vector<Project>>;
    namespace lucide = tarn_ui::icon::lucide;

    // The listing that the panel shows: the latest one that succeeded.
    struct Listed {
        std::vector<Project> projects;
        // Tells an empty listing from one that has not arrived. Without it the panel would offer a
        // new project before knowing whether one already exists for the folder, because an empty
        // list matches no folder.
        bool loaded = false;
    };

    // Runs the listing query off the UI thread for the current manager and scenario. The result is
    // passed on as it is, errors included; RecentProjects decides what to do with a failure.
    reactive::Task<ProjectList> load_recent_projects(
        Scope& scope, Signal<extension::manager::Manager> manager, TrackingServices services)
    {
        // A copy is taken before the worker starts, so the worker reads no signal and both query
        // arguments come from the same state.
        auto const current = manager.get();
        // Named before the await: g++ 12 mishandles temporaries inside a co_await expression.
        auto listing = scope.run_on_worker([services = std::move(services), current] {
            return service::project::list_projects(services.context, current.id, current.scenario);
        });
        auto projects = co_await listing;
        co_return projects;
    }

    // A new project is offered for the active notebook's working folder while no scenario is selected and no listed
    // project works in that folder.
    bool creation_offered(std::vector<Project> const& projects, Workspace const& workspace,
        Signal<extension::manager::Manager> const& manager)
    {
        // A notebook may have no working folder; then there is nothing to create a project for.
        auto const& folder = workspace.active_notebook().working_dir;
        if (!folder)
            return false;
        if (!manager.read().scenario.empty())
            return false;
        // The stored folder of a project is compared as it stands, so the notebook's side has to
        // be normalised first. The new project form submits its folder in the same normalised
        // form, which makes the two comparable.
        auto const text = normalize_path_separators(*folder);
        // For an empty list this is true, so a user without projects gets the offer as long as the
        // folder and scenario checks pass.
        return std::none_of(
            projects.begin(), projects.end(), [&](Project const& project) { return project.working_dir == text; });
    }

    // The usage scenarios of the user's list, in the scenarios' order, `checked` marked.
    Node scenario_radios(std::vector<std::string> const& user_scenarios, std::string_view checked)
    {
        // Iterating over the static record and not over the user's list gives the fixed order. A
        // user scenario that the record does not know gets no radio.
        std::vector<Node> options;
        for (auto const& entry : tarn_core::application::USAGE_SCENARIOS->entries()) {
            if (std::find(user_scenarios.begin(), user_scenarios.end(), entry.value) == user_scenarios.end())
                continue;
            auto radio = tarn_ui::form::RadioProps { .children
                = Element("span").attribute("class", "ml-1").child(Node::text(entry.label)).build() };
            // All radios share this name, which makes them one group: the browser lets one be
            // chosen and the form sends a single "scenario" value.
            radio.push_attribute("name", std::nullopt, "scenario");
            radio.push_attribute("value", std::nullopt, std::string(entry.value));
            // At most the radio whose value equals `checked` is marked. If that scenario is not in
            // the user's list, no radio starts out checked.
            radio.push_flag("checked", entry.value == checked);
            options.push_back(Element("div")
                                  .attribute("class", "column is-4 pt-0 pb-2")
                                  .child(component(&tarn_ui::form::Radio, std::move(radio)))
                                  .build());
        }
        if (options.empty())
            return Node::placeholder();
        return Node::fragment(std::move(options));
    }

    // What the two project forms differ in.
    struct ProjectFormSetup {
        std::string_view keys; // "new-project-form" or "update-project-form"
        Project const* project; // the edited project; null for a new one
        // A scenario value and not a label, since it is compared with the entries' values.
        std::string checked_scenario;
        // Seeds the start date signal. The user's later choice lives in that signal, not here.
        tarn_core::datetime::Date initial_start;
        // The centre of the start date's 3-month window: today for a new project, else the chosen start date.
        std::optional<tarn_core::datetime::Date> today;
        // The service call that receives the submitted fields. It is kept by the submission beyond
        // this render, so it should capture values and not references to props.
        SubmitWork work;
        std::function<void(tarn_core::error::Error const&)> log_error;
        ChangeHandler on_done;
    };

    // Builds the form for both cases; a null `setup.project` means a new project. The pointer is
    // borrowed from the caller's props and is read only while rendering. An edited project with
    // status "Completed" gets read-only dates and an additional required summary. The field names
    // given to the inputs are the keys of the map that `setup.work` receives.
    Node render_project_form(Scope& scope, ProjectFormSetup setup)
    {
        auto workspace = view::layout::use_signal<Workspace>(scope);
        auto user = use_current_user(scope);
        // The work is moved out here, so `setup.work` must not be used further down.
        auto submission = use_form_submission(scope, std::move(setup.work));
        StartDate start { scope.use_signal(setup.initial_start) };
        // A new project starts without an end date text, an edited one with its stored end date.
        KeptText end { scope.use_signal(
            setup.project ? std::optional(format_date(setup.project->end_date)) : std::nullopt) };
        // Joins the form's prefix and a suffix: with "new-project-form" and "name" the key is
        // "new-project-form.name".
        auto const key = [&](std::string_view suffix) { return fmt::format("{}.{}", setup.keys, suffix); };
        // Texts are looked up below by the same keys, so a new label needs an entry here as well
        // as its use. The scenario hint has one fixed key that both forms share.
        auto texts = TARN_MUST(Texts::translate(
            { key("name"), key("scenario"), "new-project-form.scenario-info", key("start-date"), key("end-date"),
                key("working-dir"), key("description"), key("submit"), key("reset"), key("success"), key("error") }));
        auto const& t = texts;
        bool const editing = setup.project != nullptr;
        // Can be true only when editing, so code that depends on it may dereference
        // `setup.project`.
        bool const completed = editing && setup.project->status == "Completed";
        std::optional<std::string> summary_label;
        if (completed) {
            auto text = TARN_MUST(localize(key("summary")));
            summary_label = std::move(text);
        }

        auto const start_date = start.date.read();
        // A new project's window stays around today whatever start is chosen. When editing, the
        // window moves with the choice: a start of 15 May allows 15 February to 15 August, and
        // picking 15 August then allows 15 May to 15 November.
        auto const centre = setup.today.value_or(start_date);
        auto start_input = date_input(
            "start_date", model::add_months(centre, -3), model::add_months(centre, 3), format_date(start_date));
        start_input.on_change = tarn_ui::TextHandler(start.change_handler());
        // A read-only input is still part of an HTML form's data, whereas a disabled one would be
        // dropped from it.
        start_input.push_flag("readonly", completed);
        // The permitted end runs from the chosen start to 12 months later, so a new start date
        // shifts both limits. The end text has its own signal and is not rewritten by that.
        auto end_input = date_input("end_date", start_date, model::add_months(start_date, 12), end.text.read());
        end_input.on_change = tarn_ui::TextHandler(end.change_handler());
        end_input.push_flag("readonly", completed);

        auto name = tarn_ui::form::InputProps::build();
        name.push_attribute("name", std::nullopt, "name");
        name.push_flag("required", true);
        if (editing)
            name.value = setup.project->name;

        std::vector<Node> fields;
        fields.push_back(detail::marked_field(t[key("name")], component(&tarn_ui::form::Input, std::move(name))));
        fields.push_back(detail::hint(icon_node<lucide::Info>(16, false), t["new-project-form.scenario-info"]));
        fields.push_back(detail::marked_field(t[key("scenario")],
            Element("div")
                .attribute("class", "columns is-multiline mt-2")
                .child(scenario_radios(user.read().scenarios, setup.checked_scenario))
                .build()));
        fields.push_back(Element("div")
                             .attribute("class", "columns mb-0")
                             .child(Element("div")
                                        .attribute("class", "column")
                                        .child(detail::marked_field(t[key("start-date")],
                                            component(&tarn_ui::form::Input, std::move(start_input))))
                                        .build())
                             .child(Element("div")
                                        .attribute("class", "column")
                                        .child(detail::marked_field(
                                            t[key("end-date")], component(&tarn_ui::form::Input, std::move(end_input))))
                                        .build())
                             .build());
        // The folder shown is that of the active notebook. Without one, neither the line nor the
        // hidden field is added.
        if (auto const& folder = workspace.read().active_notebook().working_dir) {
            auto const text = normalize_path_separators(*folder);
            fields.push_back(Element("div")
                                 .attribute("class", "field-info is-pulled-right")
                                 .child(detail::labelled_info(
                                     icon_node<lucide::FolderCheck>(16, false), t[key("working-dir")], text))
                                 .build());
            // Only a new project submits its folder; the fields of an update contain no
            // "working_dir". The normalised text is sent, as creation_offered compares against it
            // later.
            if (!editing)
                fields.push_back(detail::hidden_input("working_dir", text));
        }
        // The label is set for a completed project only, so `setup.project` is not null in this
        // block.
        if (summary_label) {
            auto summary = tarn_ui::form::TextareaProps::build().rows(
                static_cast<std::int64_t>(extension::init::textarea_rows(setup.project->summary)));
            summary.push_attribute("name", std::nullopt, "summary");
            summary.push_flag("required", true);
            summary.value = setup.project->summary;
            fields.push_back(detail::marked_field(*summary_label, component(&tarn_ui::form::Textarea, summary)));
        }
        // An edited description gets a height computed from its text, a new and still empty one
        // gets 3 rows.
        auto description = tarn_ui::form::TextareaProps::build().rows(
            editing ? static_cast<std::int64_t>(extension::init::textarea_rows(setup.project->description)) : 3);
        description.push_attribute("name", std::nullopt, "description");
        description.push_flag("required", true);
        if (editing)
            description.value = setup.project->description;
        fields.push_back(detail::marked_field(t[key("description")], component(&tarn_ui::form::Textarea, description)));
        fields.push_back(detail::form_buttons(t[key("submit")], t[key("reset")], submission.submitted.read()));

        // The submission supplies the form element around the fields. The handler takes its own
        // copy of `on_done`, because it is called after this render has returned and `setup` is
        // gone.
        return submission.form(
            t[key("success")], t[key("error")], [on_done = setup.on_done] { on_done(std::monostate {}); },
            std::move(setup.log_error), std::move(fields));
    }

} // namespace

// Ties the shared cell layout to ProjectCard. `on_change` is handed on so that a change made in a
// card can reach the owner of the listing.
std::vector<Node> project_card_list(
    std::vector<Project> const& projects, int column_width, ChangeHandler const& on_change)
{
    return detail::card_cells(projects, column_width, &ProjectCard, on_change);
}

// Loads the listing, remembers the last good one and fills in the shared panel. The panel gets
// callbacks for restarting the load, drawing the cards and creating the form, so it needs no
// knowledge of projects.
Node RecentProjects(Scope& scope, RecentProjectsProps const& props)
{
    auto workspace = view::layout::use_signal<Workspace>(scope);
    auto manager = use_manager(scope);
    auto const services = use_tracking_services(scope);
    auto modal_open = scope.use_signal(false);
    auto listing
        = scope.use_resource([&scope, manager, services] { return load_recent_projects(scope, manager, services); });
    // Hook storage survives from one render to the next, which lets the cards stay visible during
    // a reload.
    auto& listed = scope.use_hook<Listed>([] { return Listed {}; });
    // While no value is there, or when it is an error, `listed` keeps its previous content. An
    // error before the first success leaves `loaded` false, and so no creation is offered.
    if (auto const& value = listing.read(); value && !value->is_error())
        listed = { value->value(), true };

    auto const& current = workspace.read();
    // The card callback refers to `listed` in the hook's storage and not to a local, so it sees
    // the current listing when the panel calls it.
    return detail::render_recent_panel({ "projects", icon_node<tarn_ui::icon::font_awesome_solid::Cubes>(16, false),
        listed.loaded && creation_offered(listed.projects, current, manager), current.panel_open, modal_open,
        [listing] { listing.restart(); }, props.on_change,
        [&listed](
            int width, ChangeHandler const& on_change) { return project_card_list(listed.projects, width, on_change); },
        [](ChangeHandler on_done) {
            return component(&NewProjectForm, NewProjectFormProps { .on_done = std::move(on_done) });
        } });
}

// Draws one project with its folder marker, status bar, info dialog and edit form. Clicking the
// card's select control toggles the selection, and clicking the marker of another existing folder
// switches the notebook to it.
Node ProjectCard(Scope& scope, ProjectCardProps const& props)
{
    auto workspace = view::layout::use_signal<Workspace>(scope);
    auto folder_tree_id = view::layout::use_signal<extension::file::FolderTreeId>(scope);
    auto selected = use_selected_project(scope);
    auto info_open = scope.use_signal(false);
    auto edit_open = scope.use_signal(false);
    auto const& project = props.project;

    auto const& folder = workspace.read().active_notebook().working_dir;
    // A notebook without a folder makes no card current. The stored folder is already in
    // normalised form, so only the notebook's side is converted.
    bool const current_folder = folder && normalize_path_separators(*folder) == project.working_dir;
    // Compared by id, so an edited copy of the same project still counts as selected. When this is
    // true, the select handler stores an empty Project, which clears the selection.
    bool const current_project = selected.read().id == project.id;
    // Nothing while a worker looks the folder up: the card marks neither a missing folder nor a link until then.
    auto const folder_present = use_path_exists(scope, project.working_dir);
    // Projects in another status, such as "Suspended" or "Archived", get no edit title below.
    bool const editable = project.status == "Active" || project.status == "Completed";

    auto texts = TARN_MUST(
        Texts::translate({ "project-card.view", "project-card.select", "project-info", "update-project-form" }));
    auto const& t = texts;
    // The cases are tested in the same order as in the marker chain below, so keep the two in
    // step. The pending case has to come first, because `*folder_present` may be read only once
    // there is a value.
    auto const marker_key = !folder_present ? "project-card.checking-dir"
        : !*folder_present                  ? "project-card.broken-path"
        : current_folder                    ? "project-card.current-dir"
                                            : "project-card.working-dir";
    auto marker_title
        = TARN_MUST(localize(marker_key, tarn_core::i18n::Arguments { { "working-dir", project.working_dir } }));
    Node marker;
    if (!folder_present) {
        marker = detail::icon_span(
            "has-text-grey mr-1", std::move(marker_title), icon_node<lucide::FolderCheck>(16, true));
    } else if (!*folder_present) {
        marker
            = detail::icon_span("has-text-danger mr-1", std::move(marker_title), icon_node<lucide::FolderX>(16, true));
    } else if (current_folder) {
        marker = detail::icon_span(
            "has-text-link mr-1", std::move(marker_title), icon_node<lucide::FolderCheck>(16, true));
    } else {
        // Only this case is clickable: the folder exists and is not the current one. The handler
        // copies the path and the signals, since the click comes long after this render.
        marker = detail::icon_link("has-text-current mr-1", std::move(marker_title),
            icon_node<lucide::FolderCheck>(16, true),
            [&scope, working_dir = project.working_dir, workspace, folder_tree_id](Event&) {
                // The lambda is no coroutine itself; it calls one that takes the path and signals
                // by value. These are copied into the coroutine's frame and outlive the lambda.
                scope.spawn([&scope, working_dir, workspace, folder_tree_id] {
                    return select_project_working_dir(scope, working_dir, workspace, folder_tree_id);
                });
            });
    }
    std::optional<std::string> edit_title;
    if (editable) {
        auto title = TARN_MUST(localize("project-card.edit"));
        edit_title = std::move(title);
    }

    auto const on_change = props.on_change;
    auto status_bar = StatusBarProps { .name = project.name,
        .status = project.status,
        .id = project.id,
        .points = project.total_points,
        .on_change = detail::change_handler([on_change] { on_change(std::monostate {}); }) };
    // Runs when the edit form is done: it closes the dialog and then reports the change, so that
    // the owner can reload the listing.
    auto close_update_project_form = detail::change_handler([edit_open, on_change] {
        edit_open.set(false);
        on_change(std::monostate {});
    });
    // Unused parts of the class text are empty: a card that is current and selected has
    // "simple-card is-current is-active", one that is neither has just "simple-card" and spaces,
    // which a class list ignores.
    return detail::record_card({
        .class_text
        = fmt::format("simple-card {} {}", current_folder ? "is-current" : "", current_project ? "is-active" : ""),
        .marker = std::move(marker),
        .view_title = t["project-card.view"],
        .edit_title = std::move(edit_title),
        .tags = project_scenario_tags(project),
        .status = component(&ProjectStatus, std::move(status_bar)),
        .select_title = t["project-card.select"],
        .on_select
        = [selected, project, current_project](Event&) { selected.set(current_project ? Project() : project); },
        .name = project.name,
        .start_date = project.start_date,
        .end_date = project.end_date,
        .extra = std::nullopt,
        .info_open = info_open,
        .info_title = t["project-info"],
        .info = component(&ViewProjectInfo, ProjectInfoProps { .project = project }),
        .edit_open = edit_open,
        .form_title = t["update-project-form"],
        .form = component(
            &UpdateProjectForm, UpdateProjectFormProps { .project = project, .on_done = close_update_project_form }),
    });
}

// Makes a project's folder the working folder of the active notebook. The arguments that are
// needed after the await are taken by value, because the caller's variables may be gone by then;
// `scope` is a reference and has to stay alive for the whole run.
reactive::Task<void> select_project_working_dir(Scope& scope, std::string working_dir, Signal<Workspace> workspace,
    Signal<extension::file::FolderTreeId> folder_tree_id)
{
    auto const services = use_tracking_services(scope);
    auto record = scope.run_on_worker([services, working_dir] {
        return service::activity::record_working_dir_activity(working_dir, services.context);
    });
    auto recorded = co_await record;
    // The recording comes first and decides: if it fails, the error is logged and neither the
    // notebook nor the tree changes.
    if (recorded.is_error()) {
        TARN_ERROR(target, { "message", "fail to record an activity: " + std::string(recorded.error().message()) });
        co_return;
    }
    workspace.update([&](Workspace& current) { current.active_notebook().set_working_dir(working_dir); });
    // A freshly generated id differs from the previous one, so whatever depends on the tree's id
    // sees a change even when the path is the same.
    folder_tree_id.set(extension::file::FolderTreeId { tarn_core::uuid::Uuid::now_v7() });
}

Node NewProjectForm(Scope& scope, NewProjectFormProps const& props)
{
    auto const services = use_tracking_services(scope);
    // Read by the render, not by the submission's run: a later change of the manager never submits again.
    auto const manager_id = use_manager(scope).read().id;
    auto const& scenarios = use_current_user(scope).read().scenarios;
    // The day comes from the service context's clock and is turned into a local date, so the
    // form's window follows the user's calendar day.
    auto const today = model::local_date(services.context.now());
    // The null project selects the creation case. Today serves twice, as the first start date and
    // as the fixed centre of the window, and the first scenario of the user's list starts checked.
    return render_project_form(scope,
        { "new-project-form", nullptr, scenarios.empty() ? std::string() : scenarios.front(), today, today,
            [services, manager_id](tarn_core::json::Map fields) {
                return service::project::insert_project(
                    services.context, services.update_user_stats, manager_id, std::move(fields));
            },
            [](tarn_core::error::Error const& error) {
                TARN_ERROR(target, { "message", "fail to create new project: " + std::string(error.message()) });
            },
            props.on_done });
}

// Edits an existing project. The form reads the project through a pointer into the props while
// rendering, but the work and the error log capture just the id, as they run later.
Node UpdateProjectForm(Scope& scope, UpdateProjectFormProps const& props)
{
    auto const services = use_tracking_services(scope);
    auto const& project = props.project;
    auto const id = project.id;
    // The missing `today` makes the start window follow the chosen date. Unlike the insertion, the
    // update is given no callback for user statistics.
    return render_project_form(scope,
        { "update-project-form", &project, project.scenario, project.start_date, std::nullopt,
            [services, id](tarn_core::json::Map fields) {
                return service::project::update_project_fields(services.context, id, std::move(fields));
            },
            [id](tarn_core::error::Error const& error) {
                TARN_ERROR(target,
                    { "message",
                        fmt::format("fail to update the project `{}`: {}", uuid_to_string(id), error.message()) });
            },
            props.on_done });
}

} // namespace vela_engine::view::user::project
