/*
 * Runs the recent-projects panel and the forms that create and update a project against the
 * fixture's database. A test stores projects or starts with none, mounts a view, clicks or fills
 * fields in the fake DOM, and then compares cards, signals, log events and rows. Listing, saving
 * and folder lookups may finish after the event that starts them, so a test acts, settles or
 * waits, and then checks. A form calls its handler later still, once the page's clock has passed
 * the message's display time.
 */
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/project.hpp>

#include <tarn_core/trace/capture.hpp>

#include <support/tracking_views.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vela_engine::view::user::project {
namespace {

    using namespace std::chrono_literals;
    using vela_engine::model::project::Project;
    using vela_engine::testing::TrackingViewTest;
    namespace project_view = vela_engine::view::user::project;

    class ProjectViews : public TrackingViewTest {
    protected:
        // Puts the folder into the active notebook through the layout seed, so the panel is
        // mounted with it in place. Without an argument the notebook has no working folder.
        void mount_panel(std::optional<std::filesystem::path> working_dir = std::nullopt)
        {
            mount(component(&project_view::RecentProjects,
                      project_view::RecentProjectsProps {
                          .on_change = project_view::ChangeHandler([this](std::monostate) { ++changes; }) }),
                [working_dir](vela_engine::view::layout::LayoutSeed& seed) {
                    seed.workspace.active_notebook().working_dir = working_dir;
                });
        }

        // The card (the "simple-card" element) whose name is `name`.
        reactive::FakeNode* card_of(std::string_view name)
        {
            // The name is read from the card's second child, whose text may go on after the name,
            // hence the prefix match. The first hit in page order wins, so names within one test
            // should not begin with one another. Fetch the card again after a render, which may
            // replace the nodes.
            for (auto* card : dom().query_all("div.simple-card")) {
                auto* title = card->children.size() > 1 ? card->children[1] : nullptr;
                if (title != nullptr && title->text_content().starts_with(name))
                    return card;
            }
            return nullptr;
        }

        void set_working_dir(std::optional<std::filesystem::path> folder)
        {
            host->contexts().workspace.update(
                [&](auto& workspace) { workspace.active_notebook().working_dir = folder; });
            page().settle();
        }

        // Counts the calls of the handler given to the mounted view. A saved form raises it by one
        // after the message's display time; a failed save or a switch of folder leaves it at 0.
        int changes = 0;
    };

    TEST_F(ProjectViews, ListsByStatusWithoutAScenarioAndEveryLiveProjectOfAScenario)
    {
        // Where a lambda sets nothing, the fixture's defaults hold: an active project of the
        // Research scenario that belongs to the test's user. The order of these calls matters,
        // because the lists put newer projects first.
        auto const active = add_project([](Project& p) { p.name = "older active"; });
        add_project([](Project& p) { p.name = "completed", p.status = "Completed"; });
        add_project([](Project& p) { p.name = "suspended", p.status = "Suspended"; });
        add_project([](Project& p) { p.name = "archived", p.status = "Archived"; });
        add_project([](Project& p) { p.name = "deleted", p.status = "Deleted"; });
        add_project([](Project& p) { p.name = "other scenario", p.status = "Terminated", p.scenario = "Teaching"; });
        add_project([](Project& p) { p.name = "newer active"; });
        add_project([](Project& p) { p.name = "someone else's", p.manager_id = tarn_core::uuid::Uuid::now_v7(); });
        mount_panel();
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 4; })) << page().render_to_html();
        // Without a scenario the cards are grouped by status: the active ones first, newest before
        // oldest, then the completed and the suspended one. Pure newest-first order would put
        // "suspended" before "completed". Archived, terminated and deleted projects stay out, as
        // does the one with another manager.
        EXPECT_EQ(
            card_names(), (std::vector<std::string> { "newer active", "older active", "completed", "suspended" }));
        EXPECT_EQ(dom().query_all("div.column.is-6").size(), 4U);

        manager.update([](auto& current) { current.scenario = "Research"; });
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 5; })) << page().render_to_html();
        // With a scenario chosen, status no longer groups the cards: the order is newest first,
        // and the archived project joins the list. The deleted one still stays out, and "other
        // scenario" belongs to Teaching.
        EXPECT_EQ(card_names(),
            (std::vector<std::string> { "newer active", "archived", "suspended", "completed", "older active" }));

        // With the auxiliary panel open every card takes a full row.
        host->contexts().workspace.update([](auto& workspace) { workspace.panel_open = true; });
        page().settle();
        EXPECT_EQ(dom().query_all("div.column.is-12").size(), 5U);
        EXPECT_EQ(changes, 0);
        (void)active;
    }

    TEST_F(ProjectViews, OffersANewProjectOnlyForAFolderThatNoListedProjectHas)
    {
        auto const alpha = folder.path() / "alpha";
        std::filesystem::create_directory(alpha);
        add_project([&](Project& p) { p.working_dir = alpha.string(); });
        mount_panel();
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 1; }));

        struct Case {
            char const* name;
            std::optional<std::filesystem::path> working_dir;
            std::string scenario;
            bool offered;
        };
        // On this system a backslash is a name character, so "<folder>\alpha" only matches once normalised.
        Case const cases[] = {
            { "no working folder", std::nullopt, "", false },
            { "the listed project's folder", alpha, "", false },
            { "the same folder written with a backslash", folder.path().string() + "\\alpha", "", false },
            { "a folder of no project", folder.path() / "beta", "", true },
            { "a scenario selected", folder.path() / "beta", "Research", false },
        };
        // The cases run on one mounted panel, so scenario and folder are both set anew for each.
        // "beta" is not on disk, yet the offer appears: what counts is that no listed project has
        // that folder. The last case keeps the folder and shows that selecting a scenario is
        // enough to withdraw the offer.
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            manager.update([&](auto& current) { current.scenario = c.scenario; });
            set_working_dir(c.working_dir);
            ASSERT_TRUE(settle_until([&] { return (titled("New project") != nullptr) == c.offered; }))
                << page().render_to_html();
        }
    }

    TEST_F(ProjectViews, AnEmptyListingOffersANewProjectAndTheFormCreatesIt)
    {
        auto const alpha = folder.path() / "alpha";
        std::filesystem::create_directory(alpha);
        mount_panel(alpha);
        ASSERT_TRUE(settle_until([&] { return titled("New project") != nullptr; })) << page().render_to_html();
        auto* button = titled("New project");
        EXPECT_EQ(button->attribute("class"), "has-text-current");
        dom().click(*button);
        page().settle();
        EXPECT_EQ(titled("New project")->attribute("class"), std::nullopt); // no class while the modal is open
        EXPECT_EQ(dom().query("div.modal.is-active div.modal-card-title")->text_content(), "New project");

        // Today is 2025-05-31: the start may lie 3 months either way, the end up to 12 months after the start.
        auto* start = dom().query("input[name=start_date]");
        // Three months before 31 May would be 31 February, so the day is cut to the last of the
        // month, the 28th. 31 August exists and needs no cut.
        EXPECT_EQ(start->attribute("min"), "2025-02-28");
        EXPECT_EQ(start->attribute("max"), "2025-08-31");
        EXPECT_EQ(start->value(), "2025-05-31");
        auto* end = dom().query("input[name=end_date]");
        EXPECT_EQ(end->attribute("min"), "2025-05-31");
        EXPECT_EQ(end->attribute("max"), "2026-05-31");
        // A start before the minimum is still taken, and the end's window follows it. Twelve
        // months after 29 February 2024 there is no 29 February, so the maximum becomes
        // 2025-02-28. The start's own window stays where it was.
        dom().change(*start, "2024-02-29");
        page().settle();
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("max"), "2025-02-28");
        EXPECT_EQ(dom().query("input[name=start_date]")->attribute("min"), "2025-02-28"); // still around today
        dom().change(*dom().query("input[name=start_date]"), "");
        page().settle();
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("min"), "2024-02-29"); // the emptied input is ignored
        // Puts a usable start back before the submission. The end chosen further down, 2025-12-31,
        // lies within twelve months of it.
        dom().change(*dom().query("input[name=start_date]"), "2025-06-01");
        page().settle();

        // The user's scenarios in the list's order, the first of the user's preselected.
        auto radios = dom().query_all("input[name=scenario]");
        ASSERT_EQ(radios.size(), 2U);
        EXPECT_EQ(radios[0]->attribute("value"), "Learning");
        EXPECT_EQ(radios[1]->attribute("value"), "Research");
        EXPECT_TRUE(radios[1]->flag("checked"));
        EXPECT_EQ(dom().query("input[name=working_dir]")->value(), alpha.string());

        dom().type_text(*dom().query("input[name=name]"), "Thesis");
        dom().change(*dom().query("input[name=end_date]"), "2025-12-31");
        dom().type_text(*dom().query("textarea[name=description]"), "Write it");
        dom().submit(*dom().query("form"));
        page().settle();
        // The button is disabled while the save is under way, so a second click cannot send the
        // same project again.
        EXPECT_TRUE(dom().query("button[type=submit]")->flag("disabled"));
        ASSERT_TRUE(settle_until_present("div.message.is-success")) << page().render_to_html();
        EXPECT_EQ(value_of("SELECT count(*) AS n FROM project", "n"), "1"); // "saved" shows after the write
        EXPECT_EQ(value_of("SELECT name FROM project", "name"), "Thesis");
        EXPECT_EQ(value_of("SELECT scenario FROM project", "scenario"), "Research");
        EXPECT_EQ(value_of("SELECT working_dir FROM project", "working_dir"), alpha.string());
        EXPECT_EQ(value_of("SELECT start_date FROM project", "start_date"), "2025-06-01");
        EXPECT_EQ(value_of("SELECT manager_id FROM project", "manager_id"), user_id.to_string());
        // The row is written, but the handler has not run: it waits for the message's display
        // time. After that it has run once and the modal is closed.
        EXPECT_EQ(changes, 0);

        page().advance(1500ms);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(dom().query("div.modal.is-active"), nullptr);
        // The reloaded list has the new project in the active folder, so no second one is offered.
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 1 && titled("New project") == nullptr; }));
        EXPECT_NE(card_of("Thesis")->attribute("class")->find("is-current"), std::string::npos);
        EXPECT_EQ(value_of("SELECT count(*) AS n FROM project", "n"), "1");
    }

    TEST_F(ProjectViews, AFailedCreationIsShownLoggedAndNeverRetriedByAChangeOfManager)
    {
        tarn_core::trace::CaptureSink capture;
        // The form is mounted alone, without the panel and with no folder set, so the project it
        // submits has no working folder and is refused by the constraints check.
        mount(component(&project_view::NewProjectForm,
            project_view::NewProjectFormProps {
                .on_done = project_view::ChangeHandler([this](std::monostate) { ++changes; }) }));
        // Without a working folder the project cannot be stored.
        dom().type_text(*dom().query("input[name=name]"), "Thesis");
        dom().change(*dom().query("input[name=end_date]"), "2025-12-31");
        dom().type_text(*dom().query("textarea[name=description]"), "Write it");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until_present("div.message.is-danger")) << page().render_to_html();
        page().advance(1500ms);
        auto const errors = capture.events_of("vela_engine::view::user::project");
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_EQ(errors[0].field("message"), "fail to create new project: constraints check failed");
        // The display time is over and the handler has still not been called. The button is
        // enabled again, so the form can be corrected and sent once more.
        EXPECT_EQ(changes, 0);
        EXPECT_FALSE(dom().query("button[type=submit]")->flag("disabled"));

        // The manager changes while the failed fields are kept: nothing is submitted again.
        manager.update([](auto& current) { current.id = tarn_core::uuid::Uuid::now_v7(); });
        drain_workers();
        EXPECT_EQ(capture.events_of("vela_engine::view::user::project").size(), 1U);
        EXPECT_EQ(dom().query("div.message"), nullptr);
        EXPECT_EQ(value_of("SELECT count(*) AS n FROM project", "n"), "0");
    }

    TEST_F(ProjectViews, CardsMarkTheirFolderAndTheSelectedProject)
    {
        auto const alpha = folder.path() / "alpha";
        auto const beta = folder.path() / "beta";
        std::filesystem::create_directory(alpha);
        std::filesystem::create_directory(beta);
        // The three projects cover the states of a folder: alpha exists and is the notebook's,
        // "gone" is never created, and beta exists but is not the active folder.
        add_project([&](Project& p) { p.name = "current", p.working_dir = alpha.string(); });
        add_project([&](Project& p) { p.name = "missing", p.working_dir = (folder.path() / "gone").string(); });
        add_project([&](Project& p) { p.name = "elsewhere", p.working_dir = beta.string(), p.status = "Suspended"; });
        // The active notebook's folder written with a backslash matches once normalised.
        auto const lookups_here = view::user::path_lookup_count();
        mount_panel(folder.path().string() + "\\alpha");
        ASSERT_TRUE(settle_until([&] { return card_names().size() == 3; })) << page().render_to_html();
        // Cards can appear before their folders have been looked up. Without draining the workers,
        // the marker of the missing folder might not be there yet.
        drain_workers();

        struct Case {
            char const* name;
            char const* card_class;
            char const* marker;
            std::string title;
            bool edit_link;
        };
        // The class text is compared exactly, spaces included. After "simple-card" come two slots,
        // for `is-current` and `is-active`, each with a space before it even when empty. A card
        // with neither therefore ends in two spaces, and a current one that is not selected ends
        // in one.
        Case const cases[] = {
            { "current", "simple-card is-current ", "span.has-text-link.mr-1",
                alpha.string() + " is the working folder", true },
            { "missing", "simple-card  ", "span.has-text-danger.mr-1",
                "The working folder " + (folder.path() / "gone").string() + " is missing", true },
            { "elsewhere", "simple-card  ", "a.has-text-current.mr-1", "Work in " + beta.string(), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto* card = card_of(c.name);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->attribute("class"), c.card_class);
            // The marker has to be found both by its element and class and by its title. If the
            // selector finds nothing the pointer is null, and the assertion ends the test before
            // the parent is read.
            auto* marker = dom().query_all(std::string("div.simple-card-action ") + c.marker).empty() ? nullptr
                                                                                                      : titled(c.title);
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->parent->attribute("class"), "simple-card-action");
            EXPECT_EQ(titled(c.title) != nullptr, true);
            bool has_edit = false;
            // The chain of first children leads to the card's links, so it has to follow any
            // change in the card's markup. The two active projects have the edit link, even the
            // one whose folder is missing; the suspended one has none.
            for (auto* link : card->children[0]->children[0]->children)
                has_edit = has_edit || link->attribute("title") == "Edit the project";
            EXPECT_EQ(has_edit, c.edit_link);
        }
        // The scenario tag and the status bar of an active project.
        auto const tags = dom().query_all("div.simple-card-tags span.tag");
        ASSERT_EQ(tags.size(), 3U); // one per card: the entry of the project's scenario
        EXPECT_TRUE(tags[0]->attribute("class")->starts_with("tag is-link is-light")) << *tags[0]->attribute("class");
        EXPECT_EQ(tags[0]->text_content(), "Research");

        // A click on a card's content selects its project; a second click clears the selection.
        dom().click(*card_of("elsewhere")->children[1]);
        page().settle();
        EXPECT_EQ(selected.peek().name, "elsewhere");
        // Selecting fills the second slot of the class and leaves the first alone: a card's
        // selection and its being in the working folder are separate marks.
        EXPECT_EQ(card_of("elsewhere")->attribute("class"), "simple-card  is-active");
        EXPECT_EQ(card_of("current")->attribute("class"), "simple-card is-current ");
        dom().click(*card_of("elsewhere")->children[1]);
        page().settle();
        EXPECT_TRUE(selected.peek().id.is_nil());
        EXPECT_EQ(card_of("elsewhere")->attribute("class"), "simple-card  ");

        // A missing folder that is the active notebook's still marks the card current, with the danger marker.
        set_working_dir(folder.path() / "gone");
        EXPECT_EQ(card_of("missing")->attribute("class"), "simple-card is-current ");
        EXPECT_NE(dom().query("div.simple-card.is-current span.has-text-danger"), nullptr);
        EXPECT_EQ(view::user::path_lookup_count(), lookups_here) << "the folders are looked up on workers alone";
    }

    TEST_F(ProjectViews, TheFolderLinkSwitchesTheActiveNotebookOnceTheFolderIsRecorded)
    {
        auto const beta = folder.path() / "beta";
        std::filesystem::create_directory(beta);
        add_project([&](Project& p) { p.name = "elsewhere", p.working_dir = beta.string(); });
        mount_panel();
        ASSERT_TRUE(settle_until([&] { return titled("Work in " + beta.string()) != nullptr; }));
        // Kept for two comparisons: the id has to be the same after the failed record and a
        // different one after the switch succeeds.
        auto const tree_before = host->contexts().folder_tree_id.peek();

        // The record fails: logged, and neither the notebook nor the folder trees change.
        {
            tarn_core::trace::CaptureSink capture;
            // With the table renamed, recording the activity fails while the projects stay
            // readable. This shows the order of the steps: the activity is recorded first, and the
            // notebook is switched after that has succeeded.
            database.execute("ALTER TABLE activity RENAME TO activity_away");
            dom().click(*titled("Work in " + beta.string()));
            ASSERT_TRUE(settle_until([&] { return !capture.events_of("vela_engine::view::user::project").empty(); }));
            auto const events = capture.events_of("vela_engine::view::user::project");
            ASSERT_EQ(events.size(), 1U);
            EXPECT_TRUE(events[0].field("message")->starts_with("fail to record an activity: "))
                << *events[0].field("message");
            EXPECT_FALSE(host->contexts().workspace.peek().active_notebook().working_dir.has_value());
            EXPECT_EQ(host->contexts().folder_tree_id.peek(), tree_before);
            // The table needs its name back before the second click, which would otherwise fail in
            // the same way.
            database.execute("ALTER TABLE activity_away RENAME TO activity");
        }

        dom().click(*titled("Work in " + beta.string()));
        ASSERT_TRUE(settle_until([&] { return titled(beta.string() + " is the working folder") != nullptr; }))
            << page().render_to_html();
        EXPECT_EQ(host->contexts().workspace.peek().active_notebook().working_dir, beta);
        EXPECT_NE(host->contexts().folder_tree_id.peek(), tree_before);
        // One active row is left, so the failed click added none.
        EXPECT_EQ(value_of("SELECT count(*) AS n FROM activity WHERE status = 'Active'", "n"), "1");
        EXPECT_EQ(card_of("elsewhere")->attribute("class"), "simple-card is-current ");
        EXPECT_EQ(changes, 0); // switching folders reloads nothing
    }

    TEST_F(ProjectViews, TheUpdateFormWritesTheEditableFieldsAndRaisesTheVersion)
    {
        auto const project = add_project([](Project& p) {
            p.name = "Thesis";
            p.description = "Draft";
            p.start_date = tarn_core::datetime::Date::from_ymd(2024, 5, 31).value();
            p.end_date = tarn_core::datetime::Date::from_ymd(2024, 8, 1).value();
        });
        tarn_core::trace::CaptureSink capture;
        mount(component(&project_view::UpdateProjectForm,
            project_view::UpdateProjectFormProps {
                .project = project, .on_done = project_view::ChangeHandler([this](std::monostate) { ++changes; }) }));
        auto* start = dom().query("input[name=start_date]");
        // The window of a stored project is counted from its own start, not from today. Three
        // months before 31 May 2024 is cut to 29 February, as 2024 is a leap year; the form for a
        // new project gets the 28th in 2025.
        EXPECT_EQ(start->attribute("min"), "2024-02-29");
        EXPECT_EQ(start->attribute("max"), "2024-08-31");
        EXPECT_EQ(dom().query("input[name=end_date]")->value(), "2024-08-01");
        EXPECT_EQ(dom().query("input[name=end_date]")->attribute("max"), "2025-05-31");
        EXPECT_FALSE(start->flag("readonly"));
        EXPECT_EQ(dom().query("textarea[name=summary]"), nullptr); // only a completed project has one
        // The start-date window moves with every accepted start date; the end date keeps what the user chose.
        dom().change(*dom().query("input[name=end_date]"), "2024-09-30");
        // The end is chosen before the start changes, so an overwrite would show. 2024-09-30 lies
        // after the new start and within twelve months of it, and it stays. Three months either
        // way of 15 July give 15 April and 15 October.
        dom().change(*start, "2024-07-15");
        page().settle();
        EXPECT_EQ(dom().query("input[name=end_date]")->value(), "2024-09-30");
        EXPECT_EQ(dom().query("input[name=start_date]")->attribute("min"), "2024-04-15");
        EXPECT_EQ(dom().query("input[name=start_date]")->attribute("max"), "2024-10-15");

        // A name typed as "null" reaches the service as JSON null, which it refuses.
        dom().type_text(*dom().query("input[name=name]"), "null");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until_present("div.message.is-danger")) << page().render_to_html();
        page().advance(1500ms);
        auto const errors = capture.events_of("vela_engine::view::user::project");
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_EQ(errors[0].field("message"),
            "fail to update the project `" + project.id.to_string() + "`: invalid project data");
        // The refused update leaves the version at 0, so the later success gives 1: the version
        // counts writes, not attempts.
        EXPECT_EQ(value_of("SELECT version FROM project", "version"), "0");
        EXPECT_EQ(changes, 0);

        // The typed text replaces "null" in the field. The other fields keep their values across
        // the failed attempt, so the start date changed earlier reaches the row with this second
        // submission.
        dom().type_text(*dom().query("input[name=name]"), "Thesis, part two");
        dom().submit(*dom().query("form"));
        ASSERT_TRUE(settle_until_present("div.message.is-success")) << page().render_to_html();
        EXPECT_EQ(value_of("SELECT name FROM project", "name"), "Thesis, part two");
        EXPECT_EQ(value_of("SELECT start_date FROM project", "start_date"), "2024-07-15");
        EXPECT_EQ(value_of("SELECT version FROM project", "version"), "1");
        EXPECT_EQ(value_of("SELECT status FROM project", "status"), "Active");
        page().advance(1500ms);
        EXPECT_EQ(changes, 1);
    }

    TEST_F(ProjectViews, ACompletedProjectKeepsItsDatesAndAsksForASummary)
    {
        auto const project = add_project([](Project& p) {
            p.status = "Completed";
            p.summary = "Done\nwell";
            p.scenario = "Operations"; // not one of the user's scenarios: no option is checked
        });
        mount(component(&project_view::UpdateProjectForm,
            project_view::UpdateProjectFormProps {
                .project = project, .on_done = project_view::ChangeHandler([](std::monostate) {}) }));
        EXPECT_TRUE(dom().query("input[name=start_date]")->flag("readonly"));
        EXPECT_TRUE(dom().query("input[name=end_date]")->flag("readonly"));
        auto* summary = dom().query("textarea[name=summary]");
        ASSERT_NE(summary, nullptr);
        EXPECT_TRUE(summary->flag("required"));
        EXPECT_EQ(summary->attribute("value"), "Done\nwell");
        auto radios = dom().query_all("input[name=scenario]");
        ASSERT_EQ(radios.size(), 2U);
        // The form for a new project preselects the user's first scenario, but this one does not
        // fall back to it. A preselected option would make a plain save move the project to
        // another scenario.
        EXPECT_FALSE(radios[0]->flag("checked") || radios[1]->flag("checked"));
    }

} // namespace
} // namespace vela_engine::view::user::project
