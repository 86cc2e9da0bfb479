/*
 * Mounts the task panel, single cards, the progress bar and the two task forms, drives them
 * through the DOM and compares the result with the database and the log. Listings and file lookups
 * come back from workers after mounting, so the tests wait for a condition or drain the workers
 * before they look. The selected project, the manager and the active notebook's path are shared
 * state that a mounted panel reacts to. The forms report success through a callback that raises
 * the fixture's counter, and a refused submission must leave that counter alone.
 */
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/task.hpp>

#include <tarn_core/trace/capture.hpp>

#include <support/tracking_views.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vela_engine::view::user::task {
namespace {

    using namespace std::chrono_literals;
    using vela_engine::model::project::Project;
    using vela_engine::model::task::Task;
    using vela_engine::testing::TrackingViewTest;
    namespace task_view = vela_engine::view::user::task;

    // The mount helpers set the active notebook's path before the first render, while
    // set_file_path changes it on a page that is already mounted and settles it. A test that needs
    // a view to react to a new path has to use the second way.
    class TaskViews : public TrackingViewTest {
    protected:
        void mount_panel(std::optional<std::filesystem::path> file_path = std::nullopt)
        {
            mount(component(&task_view::RecentTasks,
                      task_view::RecentTasksProps {
                          .on_change = task_view::ChangeHandler([this](std::monostate) { ++changes; }) }),
                [file_path](vela_engine::view::layout::LayoutSeed& seed) {
                    seed.workspace.active_notebook().file_path = file_path;
                });
        }

        void mount_card(Task const& task, std::optional<std::filesystem::path> file_path = std::nullopt)
        {
            mount(component(&task_view::TaskCard,
                      task_view::TaskCardProps {
                          .task = task, .on_change = task_view::ChangeHandler([this](std::monostate) { ++changes; }) }),
                [file_path](vela_engine::view::layout::LayoutSeed& seed) {
                    seed.workspace.active_notebook().file_path = file_path;
                });
        }

        void set_file_path(std::optional<std::filesystem::path> file_path)
        {
            host->contexts().workspace.update(
                [&](auto& workspace) { workspace.active_notebook().file_path = file_path; });
            page().settle();
        }

        int changes = 0;
    };

    // With no project selected, the panel shows tasks of both projects, Active before Completed
    // before Suspended, and within one status the task added later comes first; archived and
    // deleted tasks are left out. With a project selected, it shows that project's tasks newest
    // first whatever their status, so "archived" stands between "completed" and "older active".
    // Only the deleted one is left out then.
    TEST_F(TaskViews, ListsTheSelectedProjectsTasksOrTheOpenOnes)
    {
        auto const thesis = add_project();
        auto const other = add_project();
        // The tasks are stored in an order that matches neither expected list, so a listing that
        // came back in insertion order would fail.
        add_task(thesis, [](Task& t) { t.name = "older active"; });
        add_task(thesis, [](Task& t) { t.name = "archived", t.status = "Archived"; });
        add_task(thesis, [](Task& t) { t.name = "deleted", t.status = "Deleted"; });
        add_task(other, [](Task& t) { t.name = "suspended elsewhere", t.status = "Suspended"; });
        add_task(thesis, [](Task& t) { t.name = "completed", t.status = "Completed"; });
        add_task(other, [](Task& t) { t.name = "newer active elsewhere"; });
        mount_panel();
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 4; })) << page().render_to_html();
        EXPECT_EQ(card_names(),
            (std::vector<std::string> {
                "newer active elsewhere", "older active", "completed", "suspended elsewhere" }));

        selected.set(thesis);
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 3; }));
        EXPECT_EQ(card_names(), (std::vector<std::string> { "completed", "archived", "older active" }));
        EXPECT_EQ(dom().query_all("div.column.is-6").size(), 3U);
    }

    // The panel keeps the last list it got: a failed listing neither empties the cards nor
    // withdraws the button, although whether the button is offered depends on the listed tasks.
    TEST_F(TaskViews, AFailedListingKeepsTheCardsAndTheNewTaskButton)
    {
        auto const work = folder.path().string();
        auto const thesis = add_project([&](Project& p) { p.working_dir = work; });
        add_task(thesis, [](Task& t) { t.name = "kept"; });
        selected.set(thesis);
        mount_panel(work + "/plan.vela");
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 1 && titled("New task") != nullptr; }));

        database.execute("ALTER TABLE task RENAME TO task_away");
        manager.update([](auto& current) { current.scenario = "Research"; }); // lists again
        drain_workers();
        EXPECT_EQ(card_names(), (std::vector<std::string> { "kept" }));
        EXPECT_NE(titled("New task"), nullptr);
        database.execute("ALTER TABLE task_away RENAME TO task");
    }

    // The button needs several things at once: a selected project with status Active, a notebook
    // that has a file, that file lying directly in the project's working folder, and no listed
    // task that already uses the file.
    TEST_F(TaskViews, OffersANewTaskOnlyForAFileDirectlyInTheSelectedActiveProjectsFolder)
    {
        auto const work = folder.path().string();
        auto const thesis = add_project([&](Project& p) { p.working_dir = work; });
        auto const listed = add_task(thesis, [&](Task& t) { t.file_path = work + "/listed.vela"; });
        mount_panel();
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 1; }));

        struct Case {
            char const* name;
            std::optional<Project> project;
            std::optional<std::filesystem::path> file_path;
            bool offered;
        };
        // Changes a copy in memory and leaves the stored project as it was, so these cases test
        // how the panel reads the selected project and not the row in the database.
        auto with_status = [&](char const* status) {
            auto project = thesis;
            project.status = status;
            return project;
        };
        // The two backslash cases end differently. With the folder /tmp/t, the notebook path
        // /tmp/t\plan.vela is normalised to /tmp/t/plan.vela, whose parent equals the project's
        // folder. A working folder stored as /tmp\t is compared as it stands, so it does not equal
        // /tmp/t and nothing is offered.
        auto backslashed = thesis;
        backslashed.working_dir = folder.path().parent_path().string() + "\\" + folder.path().filename().string();
        // On this system a backslash is a name character: "<folder>\plan.vela" names a file of the parent folder
        // until it is normalised.
        Case const cases[] = {
            { "no project selected", std::nullopt, work + "/plan.vela", false },
            { "a file of the folder", thesis, work + "/plan.vela", true },
            { "written with a backslash", thesis, work + "\\plan.vela", true },
            { "the listed task's file", thesis, listed.file_path, false },
            { "an unsaved notebook", thesis, std::nullopt, false },
            { "a file of a subfolder", thesis, work + "/notes/plan.vela", false },
            { "a suspended project", with_status("Suspended"), work + "/plan.vela", false },
            { "a completed project", with_status("Completed"), work + "/plan.vela", false },
            { "a folder stored with a backslash", backslashed, work + "/plan.vela", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            selected.set(c.project.value_or(Project()));
            set_file_path(c.file_path);
            // Presence is compared with the expectation, so the same wait serves for a button that
            // has to appear and for one that has to go away.
            ASSERT_TRUE(settle_until([&] { return (titled("New task") != nullptr) == c.offered; }))
                << page().render_to_html();
        }
    }

    TEST_F(TaskViews, TheNewTaskFormCreatesATaskForTheActiveNotebook)
    {
        auto const work = folder.path().string();
        auto const thesis = add_project([&](Project& p) { p.name = "Thesis", p.working_dir = work; });
        selected.set(thesis);
        mount_panel(work + "\\plan.vela");
        ASSERT_TRUE(settle_until([&] { return titled("New task") != nullptr; })) << page().render_to_html();
        dom().click(*titled("New task"));
        page().settle();

        EXPECT_EQ(dom().query("input[name=project_id]")->value(), thesis.id.to_string());
        // The panel was mounted with a backslash in the path, and the form already holds the
        // normalised one, which is also what gets stored. A task stored with the backslash would
        // be shown as missing, as the test of the card markers shows.
        EXPECT_EQ(dom().query("input[name=file_path]")->value(), work + "/plan.vela");
        // Rendered on 2025-05-31.
        auto* start = dom().query("input[name=start_date]");
        // The start may lie up to three months to either side of the day of rendering. Three
        // months before 31 May would be 31 February, so the day is cut to the last of that month,
        // 28; 31 August needs no cut.
        EXPECT_EQ(start->attribute("min"), "2025-02-28");
        EXPECT_EQ(start->attribute("max"), "2025-08-31");
        EXPECT_EQ(start->value(), "2025-05-31");
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("max"), "2025-08-31");
        // The window of the end date follows the start that was entered: it opens on that day and
        // closes three months later, where 30 February is again cut to 28. The start used here
        // lies past the field's own maximum of 2025-08-31, which changing a value through the test
        // DOM does not prevent.
        dom().change(*start, "2025-11-30");
        page().settle();
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("min"), "2025-11-30");
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("max"), "2026-02-28");
        dom().change(*dom().query("input[name=start_date]"), "2025-06-01");
        page().settle();
        auto levels = dom().query_all("input[name=difficulty_level]");
        ASSERT_EQ(levels.size(), 5U);
        EXPECT_TRUE(levels[0]->flag("checked"));
        EXPECT_EQ(dom().query("input[name=estimated_manhours]")->attribute("max"), "100");

        dom().type_text(*dom().query("input[name=name]"), "Chapter one");
        dom().change(*dom().query("input[name=end_date]"), "2025-07-01");
        dom().change(*dom().query("input[name=estimated_manhours]"), "8");
        dom().type_text(*dom().query("textarea[name=description]"), "Write it");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until_present("div.message.is-success")) << page().render_to_html();
        EXPECT_EQ(value_of("SELECT name FROM task", "name"), "Chapter one");
        EXPECT_EQ(value_of("SELECT file_path FROM task", "file_path"), work + "/plan.vela");
        EXPECT_EQ(value_of("SELECT estimated_manhours FROM task", "estimated_manhours"), "8");
        EXPECT_EQ(value_of("SELECT project_id FROM task", "project_id"), thesis.id.to_string());
        // The success message is checked before the clock moves. After 1500 ms of page time the
        // change has to be reported exactly once and the modal has to be gone.
        page().advance(1500ms);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(dom().query("div.modal.is-active"), nullptr);
        // The reloaded list holds the task of the active notebook's file: no second task is offered for it.
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 1 && titled("New task") == nullptr; }));
    }

    TEST_F(TaskViews, AFailedCreationIsShownLoggedAndKeptForTheNextSubmission)
    {
        tarn_core::trace::CaptureSink capture;
        // No project selected and an unsaved notebook: the service refuses the task.
        mount(component(&task_view::NewTaskForm,
            task_view::NewTaskFormProps {
                .on_done = task_view::ChangeHandler([this](std::monostate) { ++changes; }) }));
        // Without a selection the project field holds an id of zeros, and the file field is left
        // out altogether instead of being sent empty.
        EXPECT_EQ(dom().query("input[name=project_id]")->value(), "00000000-0000-0000-0000-000000000000");
        EXPECT_EQ(dom().query("input[name=file_path]"), nullptr);
        dom().type_text(*dom().query("input[name=name]"), "Chapter one");
        dom().change(*dom().query("input[name=end_date]"), "2025-07-01");
        dom().type_text(*dom().query("textarea[name=description]"), "Write it");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until_present("div.message.is-danger")) << page().render_to_html();
        // Lets the time pass after which a successful form has reported its change, so that a
        // wrong report would be caught by the check of the counter.
        page().advance(1500ms);
        auto const events = capture.events_of("vela_engine::view::user::task");
        ASSERT_EQ(events.size(), 1U);
        EXPECT_TRUE(events[0].field("message")->starts_with("fail to create new task: "))
            << *events[0].field("message");
        EXPECT_EQ(changes, 0);
        // A change of the selected project or manager submits nothing by itself.
        manager.update([](auto& current) { current.id = tarn_core::uuid::Uuid::now_v7(); });
        drain_workers();
        EXPECT_EQ(capture.events_of("vela_engine::view::user::task").size(), 1U);
        EXPECT_EQ(value_of("SELECT count(*) AS n FROM task", "n"), "0");
    }

    // The class comes from comparing the task's path with the active notebook's, the marker from
    // looking for the file on disk. A missing file that is open is therefore marked as current
    // while its marker says missing. The notebook's path is normalised but the stored one is used
    // as it is, so a task stored with a backslash neither matches nor is found.
    TEST_F(TaskViews, CardsMarkTheirFile)
    {
        auto const work = folder.path().string();
        auto const thesis = add_project();
        auto const present = work + "/plan.vela";
        touch(present);

        struct Case {
            char const* name;
            std::string stored_path;
            std::optional<std::filesystem::path> active_file;
            char const* card_class;
            char const* marker;
            char const* title_key;
        };
        // The class of a card that is not current ends in a blank, and the comparison is exact. In
        // the last case neither the task nor the notebook has a path, and that must not count as
        // the same file.
        Case const cases[] = {
            { "the open file, written with a backslash", present, work + "\\plan.vela", "simple-card is-current",
                "span.has-text-link.mr-1", " is open" },
            { "another file", present, work + "/other.vela", "simple-card ", "a.has-text-current.mr-1", "Open " },
            { "an unsaved notebook", present, std::nullopt, "simple-card ", "a.has-text-current.mr-1", "Open " },
            { "stored with a backslash", work + "\\plan.vela", work + "/plan.vela", "simple-card ",
                "span.has-text-danger.mr-1", " is missing" },
            { "a missing file that is open", work + "/gone.vela", work + "/gone.vela", "simple-card is-current",
                "span.has-text-danger.mr-1", " is missing" },
            { "an empty path", "", std::nullopt, "simple-card ", "span.has-text-danger.mr-1", " is missing" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const task = add_task(thesis, [&](Task& t) { t.file_path = c.stored_path; });
            mount_card(task, c.active_file);
            drain_workers();
            EXPECT_EQ(dom().query("div.simple-card")->attribute("class"), c.card_class);
            auto* marker = dom().query(std::string("div.simple-card-action ") + c.marker);
            ASSERT_NE(marker, nullptr) << page().render_to_html();
            EXPECT_NE(marker->attribute("title")->find(c.title_key), std::string::npos) << *marker->attribute("title");
        }
    }

    // The test keeps its own handle on this signal and sets it, which gives a mounted card another
    // task. Mounting a second card would not show whether the result for the old path lingers.
    struct ShownTaskProps {
        reactive::Signal<Task> task;
    };

    // The card of the task the signal holds, rendered again when it changes as a list renders its cards.
    Node ShownTask(Scope&, ShownTaskProps const& props)
    {
        return component(&task_view::TaskCard,
            task_view::TaskCardProps {
                .task = props.task.read(), .on_change = task_view::ChangeHandler([](std::monostate) {}) });
    }

    // A card looks its file up on a worker thread, never on the UI thread, again for another path: until the lookup
    // of the path it shows is back, the file is marked as looked for (neither missing nor a link to open).
    TEST_F(TaskViews, CardsLookTheirFileUpOnAWorker)
    {
        auto const thesis = add_project();
        auto const present = folder.path() / "plan.vela";
        touch(present);
        auto const missing = add_task(thesis, [&](Task& t) { t.file_path = (folder.path() / "gone.vela").string(); });
        auto const there = add_task(thesis, [&](Task& t) { t.file_path = present.string(); });
        // Read on the test's thread and expected unchanged at the end, although both files have
        // been looked up by then. The check works because the count does not include the lookups
        // made on workers.
        auto const lookups_here = view::user::path_lookup_count();
        // The missing file comes first because its result is the one that could do harm: carried
        // over to the next path, it would show an existing file as missing for a moment.
        reactive::Signal<Task> shown(missing);
        mount(component(&ShownTask, ShownTaskProps { .task = shown }));
        drain_workers();
        EXPECT_NE(dom().query("div.simple-card-action span.has-text-danger.mr-1"), nullptr) << page().render_to_html();
        {
            // The gate holds the workers back, so the page can settle while the lookup of the new
            // path is still pending. Leaving the block releases them, which is why the draining
            // comes after it.
            vela_engine::testing::WorkerGate gate(page(), 2);
            shown.set(there);
            page().settle();
            auto* looking = dom().query("div.simple-card-action span.has-text-grey.mr-1");
            ASSERT_NE(looking, nullptr) << page().render_to_html();
            EXPECT_EQ(looking->attribute("title"), "Looking for " + present.string());
            EXPECT_EQ(dom().query("div.simple-card-action .has-text-danger"), nullptr) << "no missing file flashes";
            EXPECT_EQ(titled("Open " + present.string()), nullptr) << "no link to open yet";
        }
        drain_workers();
        auto* link = dom().query("div.simple-card-action a.has-text-current.mr-1");
        ASSERT_NE(link, nullptr) << page().render_to_html();
        EXPECT_EQ(link->attribute("title"), "Open " + present.string());
        EXPECT_EQ(view::user::path_lookup_count(), lookups_here) << "the files are looked up on workers alone";
    }

    // The edit link appears for the exact texts Active and Completed; "active" in lower case gets
    // none. The tag's colour goes with the level: Technical and Challenging get the warning
    // colour, Easy and Moderate the primary one. An unknown level gets no tag, which the table
    // states with a null class.
    TEST_F(TaskViews, CardsShowLevelEditLinkPeriodAndProgress)
    {
        auto const thesis = add_project();
        struct Case {
            char const* status;
            char const* level;
            bool edit_link;
            char const* tag_class;
        };
        Case const cases[] = {
            { "Active", "Technical", true, "tag is-warning is-light" },
            { "Completed", "Moderate", true, "tag is-primary is-light" },
            { "Suspended", "Challenging", false, "tag is-warning is-light" },
            { "active", "Easy", false, "tag is-primary is-light" },
            { "Archived", "Unknown", false, nullptr },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.status);
            auto const task = add_task(thesis, [&](Task& t) {
                t.status = c.status;
                t.difficulty_level = c.level;
                t.start_date = tarn_core::datetime::Date::from_ymd(2024, 3, 5).value();
                t.end_date = tarn_core::datetime::Date::from_ymd(2024, 4, 30).value();
            });
            mount_card(task);
            EXPECT_EQ(titled("Edit the task") != nullptr, c.edit_link);
            auto const tags = dom().query_all("div.simple-card-tags span.tag");
            if (c.tag_class == nullptr) {
                EXPECT_TRUE(tags.empty());
            } else {
                ASSERT_EQ(tags.size(), 1U);
                EXPECT_TRUE(tags[0]->attribute("class")->starts_with(c.tag_class)) << *tags[0]->attribute("class");
            }
            // Keeps the spans that have no class and begin with text, which leaves out icons and
            // styled parts. The first entry kept is skipped below; the three after it are start,
            // separator and end, so at least four are needed.
            std::vector<std::string> period;
            for (auto* span : dom().query_all("div.simple-card-content div span")) {
                if (span->attribute("class") == std::nullopt && !span->children.empty() && span->children[0]->is_text)
                    period.push_back(span->text_content());
            }
            ASSERT_GE(period.size(), 4U);
            EXPECT_EQ(std::vector<std::string>(period.begin() + 1, period.begin() + 4),
                (std::vector<std::string> { "2024-03-05", " / ", "2024-04-30" }));
        }
    }

    // Up to the estimate the bar shows the hours spent as a share of it, rounded down: 3 of 8 is
    // 37.5 and gives 37%. Past the estimate it shows the estimate as a share of the hours spent, 3
    // of 7 giving 42%, and the caption adds the excess of 4 h. Equal values still count as within
    // the estimate. With both at 0 the width has to be 0% and not the result of a division by
    // zero.
    TEST_F(TaskViews, ProgressShowsTheShareOfTheEstimateOrTheOverrun)
    {
        struct Case {
            std::uint32_t estimated;
            std::uint32_t actual;
            char const* bar_class;
            char const* width;
            std::vector<std::string> caption;
        };
        Case const cases[] = {
            { 0, 0, "progress-bar", "0%", { "0 h", " / ", "0 h" } },
            { 8, 3, "progress-bar", "37%", { "3 h", " / ", "8 h" } },
            { 8, 8, "progress-bar", "100%", { "8 h", " / ", "8 h" } },
            { 3, 7, "progress-bar has-background-danger", "42%", { "3 h", " + ", "4 h" } },
            { 0, 5, "progress-bar has-background-danger", "0%", { "0 h", " + ", "5 h" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::to_string(c.estimated) + " " + std::to_string(c.actual));
            mount(component(&task_view::TaskProgress,
                task_view::TaskProgressProps { .estimated_manhours = c.estimated, .actual_manhours = c.actual }));
            auto* root = dom().query("div.task-progress");
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->attribute("title"),
                std::to_string(c.actual) + " of " + std::to_string(c.estimated) + " estimated hours spent");
            auto* bar = root->children.at(0);
            EXPECT_EQ(bar->attribute("class"), c.bar_class);
            ASSERT_EQ(bar->children.at(0)->styles.size(), 1U);
            EXPECT_EQ(bar->children.at(0)->styles[0].value, c.width);
            std::vector<std::string> caption;
            for (auto* span : root->children.at(1)->children)
                caption.push_back(span->text_content());
            EXPECT_EQ(caption, c.caption);
        }
    }

    // Opening a file counts as activity even when reading it fails. The log is checked without a
    // further wait once the activity row is there, so the failure has to be logged before the row
    // can be seen.
    TEST_F(TaskViews, OpeningTheFileRecordsItEvenWhenItCannotBeRead)
    {
        auto const thesis = add_project();
        auto const path = folder.path() / "broken.vela";
        // The temporary stream is destroyed at the end of this statement, which writes the text
        // out and closes the file before the card is mounted. The file exists, so the card offers
        // the link that is clicked below.
        std::ofstream(path) << "not [ a notebook";
        auto const task = add_task(thesis, [&](Task& t) { t.file_path = path.string(); });
        tarn_core::trace::CaptureSink capture;
        mount_card(task);
        dom().click(*titled("Open " + path.string()));
        ASSERT_TRUE(settle_until(
            [&] { return value_of("SELECT count(*) AS n FROM activity WHERE status = 'Active'", "n") == "1"; }));
        auto const events = capture.events_of("vela_engine::view::user::task");
        ASSERT_EQ(events.size(), 1U);
        EXPECT_TRUE(events[0].field("message")->starts_with("fail to read `" + path.string() + "`: "))
            << *events[0].field("message");
        EXPECT_EQ(value_of("SELECT file_path FROM activity", "file_path"), path.string());
    }

    // One form is submitted twice, first refused and then accepted, so it has to stay usable after
    // a failure. The count of 1 at the end shows that the refusal reported nothing.
    TEST_F(TaskViews, TheUpdateFormWritesOnlyTheEditableFields)
    {
        auto const thesis = add_project();
        auto const task = add_task(thesis, [](Task& t) {
            t.start_date = tarn_core::datetime::Date::from_ymd(2024, 5, 31).value();
            t.end_date = tarn_core::datetime::Date::from_ymd(2024, 7, 1).value();
            t.actual_manhours = 12;
            t.difficulty_level = "Technical";
            t.description = "Draft";
        });
        tarn_core::trace::CaptureSink capture;
        mount(component(&task_view::UpdateTaskForm,
            task_view::UpdateTaskFormProps {
                .task = task, .on_done = task_view::ChangeHandler([this](std::monostate) { ++changes; }) }));
        auto* start = dom().query("input[name=start_date]");
        // Three months before 31 May is cut to 29 February here, 2024 being a leap year.
        EXPECT_EQ(start->attribute("min"), "2024-02-29");
        EXPECT_EQ(start->attribute("max"), "2024-08-31");
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("min"), "2024-05-31");
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("max"), "2024-08-31");
        auto* hours = dom().query("input[name=actual_manhours]");
        // The hours already recorded are the lower limit, so the form offers to raise the 12 but
        // not to reduce it.
        EXPECT_EQ(hours->attribute("min"), "12");
        EXPECT_EQ(hours->attribute("max"), "200");
        EXPECT_EQ(hours->value(), "12");
        // The end date is changed first, so that the form holds one the user chose when the start
        // moves. Around the new start of 15 July the limits become 15 April for the start and 15
        // October for the end, and 20 August still fits.
        dom().change(*dom().query("input[name=end_date]"), "2024-08-20");
        dom().change(*start, "2024-07-15");
        page().settle();
        EXPECT_EQ(dom().query("input[name=end_date]")->value(), "2024-08-20"); // the user's end date stays
        EXPECT_EQ(dom().query("input[name=start_date]")->attribute("min"), "2024-04-15");
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("max"), "2024-10-15");
        auto levels = dom().query_all("input[name=difficulty_level]");
        EXPECT_TRUE(levels.at(3)->flag("checked"));

        // A description typed as "null" is refused, shown and logged; nothing is written.
        dom().type_text(*dom().query("textarea[name=description]"), "null");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until_present("div.message.is-danger")) << page().render_to_html();
        page().advance(1500ms);
        auto const events = capture.events_of("vela_engine::view::user::task");
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(
            events[0].field("message"), "fail to update the task `" + task.id.to_string() + "`: invalid task data");
        // The version goes up with a stored update: 0 here shows that the refused form did not
        // reach the row, and the accepted one below raises it to 1.
        EXPECT_EQ(value_of("SELECT version FROM task", "version"), "0");

        // Typing replaces the text of the field, so "Final" is stored alone, without the refused
        // text before it.
        dom().type_text(*dom().query("textarea[name=description]"), "Final");
        dom().change(*dom().query("input[name=actual_manhours]"), "20");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until_present("div.message.is-success")) << page().render_to_html();
        EXPECT_EQ(value_of("SELECT description FROM task", "description"), "Final");
        EXPECT_EQ(value_of("SELECT actual_manhours FROM task", "actual_manhours"), "20");
        EXPECT_EQ(value_of("SELECT start_date FROM task", "start_date"), "2024-07-15");
        EXPECT_EQ(value_of("SELECT version FROM task", "version"), "1");
        EXPECT_EQ(value_of("SELECT file_path FROM task", "file_path"), task.file_path);
        page().advance(1500ms);
        EXPECT_EQ(changes, 1);
    }

    // For a completed task the form shows dates and hours as read-only and puts a required summary
    // in place of the description. The level Unknown matches none of the choices, so none may be
    // checked; picking a default would change the level on the next save.
    TEST_F(TaskViews, ACompletedTaskKeepsItsDatesAndHoursAndAsksForASummary)
    {
        auto const thesis = add_project();
        auto const task = add_task(thesis, [](Task& t) {
            t.status = "Completed";
            t.summary = "Done";
            t.difficulty_level = "Unknown";
        });
        mount(component(&task_view::UpdateTaskForm,
            task_view::UpdateTaskFormProps {
                .task = task, .on_done = task_view::ChangeHandler([](std::monostate) {}) }));
        for (auto const* name : { "start_date", "end_date", "actual_manhours" }) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(dom().query(std::string("input[name=") + name + "]")->flag("readonly"));
        }
        EXPECT_EQ(dom().query("textarea[name=description]"), nullptr);
        EXPECT_TRUE(dom().query("textarea[name=summary]")->flag("required"));
        for (auto* level : dom().query_all("input[name=difficulty_level]"))
            EXPECT_FALSE(level->flag("checked"));

        // The same text in lower case is an open task.
        auto open = task;
        open.status = "completed";
        open.version = 1;
        mount(component(&task_view::UpdateTaskForm,
            task_view::UpdateTaskFormProps {
                .task = open, .on_done = task_view::ChangeHandler([](std::monostate) {}) }));
        // The editable date and the description field are both checked because they have to switch
        // together with the status.
        EXPECT_FALSE(dom().query("input[name=start_date]")->flag("readonly"));
        EXPECT_NE(dom().query("textarea[name=description]"), nullptr);
    }

} // namespace
} // namespace vela_engine::view::user::task
