/*
 * Runs the project service against a test database and checks three things: the rows left behind,
 * the exact SQL sent, and the counters handed to the statistics callback. The fixture supplies a
 * user, one project of that user and a settable clock; recorder() is the callback whose calls end
 * up in stats_calls. Setup calls also fill stats_calls and the statement log, so tests that
 * compare either one exactly clear it first. Insert, the two kinds of update, status change and
 * the listings each have their own tests, because they differ in how they treat empty maps,
 * unknown ids and deleted projects.
 */
#include <vela_engine/service/project.hpp>
#include <vela_engine/service/task.hpp>

#include <support/tracking.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tarn_core::json::Map;
using tarn_core::json::MapEntry;
using tarn_core::json::Value;
using vela_engine::testing::TrackingFixture;
namespace project = vela_engine::service::project;
namespace task = vela_engine::service::task;

// Adds builders for valid project and task data, so that a test spells out only the field it is
// about.
class ProjectService : public TrackingFixture {
protected:
    // Gives a map that insert_project accepts as it stands. Entries in `changes` replace the
    // default with the same key or add a new one, so { "end_date", "2026-01-01" } alone yields a
    // project whose start and end fall on the same day.
    static Map project_data(std::vector<MapEntry> changes = {})
    {
        Map data({ MapEntry { "name", "notes" }, MapEntry { "scenario", "Research" },
            MapEntry { "start_date", "2026-01-01" }, MapEntry { "end_date", "2026-06-30" },
            MapEntry { "working_dir", "/work/notes" }, MapEntry { "description", "" } });
        for (auto& entry : changes)
            data.insert_or_assign(entry.key, entry.value);
        return data;
    }

    // Reads the row straight from the table, past the service. at(0) throws when the id has no
    // row, so a missing project fails the test instead of comparing against nothing.
    Map project_row(std::string const& id) { return rows("SELECT * FROM project WHERE id = '" + id + "'").at(0); }

    // Inserts a task into the fixture's project through the task service, which also reports to
    // recorder(). Callers that count statistics calls must clear stats_calls afterwards.
    void add_task(std::string const& status)
    {
        ASSERT_FALSE(task::insert_task(context, recorder(), user_id,
            Map({ MapEntry { "project_id", project_id.to_string() }, MapEntry { "file_path", "/work/a.vela" },
                MapEntry { "start_date", "2026-01-01" }, MapEntry { "end_date", "2026-02-01" },
                MapEntry { "estimated_manhours", 2 }, MapEntry { "status", status } }))
                         .is_error());
    }
};

TEST_F(ProjectService, CreationCountsTheManagersProjects)
{
    // The manager_id in the map names somebody else on purpose. The stored row must carry the
    // user_id argument, so a caller cannot create a project for another manager through the map.
    ASSERT_FALSE(project::insert_project(context, recorder(), user_id,
        project_data({ MapEntry { "manager_id", "0190a0a0-0000-7000-8000-000000000001" } }))
                     .is_error());
    // A project may be created as already deleted. It still triggers a statistics call, which is
    // why two calls are expected, but that call's count must not include it.
    ASSERT_FALSE(
        project::insert_project(context, recorder(), user_id, project_data({ { "status", "Deleted" } })).is_error());
    auto const stored = rows("SELECT * FROM project WHERE name = 'notes' AND status = 'Active'");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(text_of(stored[0], "manager_id"), user_id.to_string());
    EXPECT_EQ(text_of(stored[0], "version"), "0");
    ASSERT_EQ(stats_calls.size(), 2U);
    EXPECT_EQ(stats_calls[0].user_id, user_id);
    // The fixture's own project and the new active one; the deleted one is left out.
    EXPECT_EQ(stats_calls[1].counters, Map({ MapEntry { "num_projects", 2 } }));
    // back() takes the count of the second insert. The status condition in it is what keeps the
    // deleted project out of num_projects.
    EXPECT_EQ(statements("SELECT count").back(),
        "SELECT count(`project`.`id`) AS `num_projects` FROM `project` AS `project` WHERE (`project`.`manager_id` = '"
            + user_id.to_string() + "' AND `project`.`status` <> 'Deleted')  LIMIT 1;");
}

TEST_F(ProjectService, CreationRefusesBadMaps)
{
    struct Case {
        char const* name;
        std::vector<MapEntry> changes;
        char const* error;
    };
    // Two messages separate the failures: values that cannot be read as their type give "invalid
    // project data", and readable values that break a rule give "constraints check failed". The
    // end date must lie strictly after the start date, so equal dates are refused as well.
    Case const cases[] = {
        { "no known field", {}, "constraints check failed" },
        { "same dates", { { "end_date", "2026-01-01" } }, "constraints check failed" },
        { "start after end", { { "start_date", "2026-07-01" } }, "constraints check failed" },
        { "status in small letters", { { "status", "active" } }, "constraints check failed" },
        { "visibility outside the list", { { "visibility", "Everyone" } }, "constraints check failed" },
        { "empty working folder", { { "working_dir", "" } }, "constraints check failed" },
        { "id that is no uuid", { { "id", "project-1" } }, "invalid project data" },
        { "unparsable date", { { "end_date", "June" } }, "invalid project data" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case needs a map without one known key, which project_data cannot build
        // because it starts from the defaults. Its empty `changes` list is therefore not used.
        auto const data = std::string_view(c.name) == "no known field" ? Map({ MapEntry { "colour", "red" } })
                                                                       : project_data(c.changes);
        auto const result = project::insert_project(context, recorder(), user_id, data);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.error);
    }
    // The data is valid here and only the user is unknown, so the refusal comes from the manager
    // the project would point to.
    auto const unknown_user = project::insert_project(context, recorder(),
        tarn_core::uuid::Uuid::parse("0190a0a0-0000-7000-8000-000000000002").value(), project_data());
    ASSERT_TRUE(unknown_user.is_error());
    EXPECT_EQ(unknown_user.error().message(), "constraints check failed");
    // A wholly empty map is accepted but creates nothing, unlike a map that holds only unknown
    // keys, which is an error.
    EXPECT_FALSE(project::insert_project(context, recorder(), user_id, Map()).is_error());
    // The one row is the fixture's project. Neither the refused inserts nor the empty one may
    // leave a row or report counters.
    EXPECT_EQ(rows("SELECT id FROM project").size(), 1U);
    EXPECT_TRUE(stats_calls.empty());
}

TEST_F(ProjectService, UpdateWritesTheCountersInKeyOrder)
{
    // The keys are out of order, and three of them must not get through: version and updated_at
    // are set by the service itself, and monthly_points does not appear in the statement at all.
    Map const data(
        { MapEntry { "total_points", 7 }, MapEntry { "num_tasks", 3 }, MapEntry { "actual_manhours", nullptr },
            MapEntry { "num_archived_tasks", 1 }, MapEntry { "estimated_manhours", 9 }, MapEntry { "version", 40 },
            MapEntry { "monthly_points", 5 }, MapEntry { "updated_at", "2000-01-01 00:00:00.000000" } });
    auto const count = TARN_ASSERT_OK(project::update_project(context, project_id, data));
    EXPECT_EQ(count, std::optional<std::uint64_t>(1));
    auto const updates = statements("UPDATE");
    ASSERT_EQ(updates.size(), 1U);
    // The fields follow in alphabetical order whatever the order in the map, with version first.
    // The JSON null becomes SQL NULL, version counts up from the stored value instead of taking
    // 40, and the stamp comes from the fixture's clock, not from the year 2000 in the map.
    EXPECT_EQ(updates[0],
        "UPDATE `project` AS `project` SET `version` = 1 + `version`, `actual_manhours` = NULL, `estimated_manhours` = "
        "9, `num_archived_tasks` = 1, `num_tasks` = 3, `total_points` = 7, `updated_at` = '2026-01-16 "
        "00:00:00.000000' WHERE id IN (SELECT id FROM `project` AS `project` WHERE `project`.`id` = '"
            + project_id.to_string() + "'  LIMIT 1);");
    auto const stored = project_row(project_id.to_string());
    EXPECT_EQ(text_of(stored, "version"), "1");
    EXPECT_EQ(text_of(stored, "num_tasks"), "3");

    // An empty map is still an update here: it matches the row and raises the version from 1 to 2.
    // update_project_fields behaves differently and sends nothing for an empty map.
    EXPECT_EQ(TARN_ASSERT_OK(project::update_project(context, project_id, Map())), std::optional<std::uint64_t>(1));
    EXPECT_EQ(text_of(project_row(project_id.to_string()), "version"), "2");
    // An unknown id is no error for update_project. The caller can tell only from the count of 0.
    EXPECT_EQ(TARN_ASSERT_OK(project::update_project(
                  context, tarn_core::uuid::Uuid::parse("0190a0a0-0000-7000-8000-000000000003").value(), Map())),
        std::optional<std::uint64_t>(0));
}

TEST_F(ProjectService, FieldUpdateWritesOnlyTheEditableFields)
{
    // Mixes the four editable fields with three that this call must drop without an error: status,
    // working_dir and total_points. The summary holds a quote and SQL text, to show that it is
    // stored as data and not run.
    Map const data({ MapEntry { "name", "null" }, MapEntry { "summary", "x'); DROP TABLE project; --" },
        MapEntry { "end_date", "2026-09-30" }, MapEntry { "scenario", "Teaching" }, MapEntry { "status", "Archived" },
        MapEntry { "working_dir", "/elsewhere" }, MapEntry { "total_points", 99 } });
    ASSERT_FALSE(project::update_project_fields(context, project_id, data).is_error());
    auto const updates = statements("UPDATE");
    ASSERT_EQ(updates.size(), 1U);
    // Only the start of the statement is compared, up to the summary's value. Whether that value
    // survived its quoting is checked below by reading the row back.
    EXPECT_TRUE(updates[0].starts_with("UPDATE `project` AS `project` SET `version` = 1 + `version`, `end_date` = "
                                       "'2026-09-30', `name` = 'null', `scenario` = 'Teaching', `summary` = "))
        << updates[0];
    auto const stored = project_row(project_id.to_string());
    EXPECT_EQ(text_of(stored, "name"), "null"); // the text typed, not SQL's null
    EXPECT_EQ(text_of(stored, "summary"), "x'); DROP TABLE project; --");
    EXPECT_EQ(text_of(stored, "status"), "Active");
    EXPECT_EQ(text_of(stored, "working_dir"), "/work");
    EXPECT_EQ(text_of(stored, "total_points"), "0");
    EXPECT_EQ(text_of(stored, "version"), "1");

    struct Case {
        char const* name;
        MapEntry entry;
        std::string_view message;
    };
    // Every entry is submitted alone, so one bad field is enough for the refusal and nothing else
    // can cause it.
    Case const refused[] = {
        // A field typed as "null" arrives as JSON null; the required columns refuse it as an insert does.
        { "null name", { "name", nullptr }, "invalid project data" },
        { "null description", { "description", nullptr }, "invalid project data" },
        { "null date", { "start_date", nullptr }, "invalid project data" },
        { "date in another form", { "end_date", "30/09/2026" }, "invalid project data" },
        { "text submitted twice", { "scenario", tarn_core::json::Array { Value("a"), Value("b") } },
            "invalid project data" },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.name);
        auto const result = project::update_project_fields(context, project_id, Map({ c.entry }));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.message);
    }
    // The refusals must come before any UPDATE is sent. This works because the earlier
    // statements("UPDATE") call has already taken the successful update out of the log.
    EXPECT_TRUE(statements("UPDATE").empty());
    EXPECT_FALSE(project::update_project_fields(context, project_id, Map()).is_error());
    EXPECT_TRUE(statements("UPDATE").empty());
    // Covers both the nil id and a fresh one that no row has. Unlike update_project, which reports
    // a count of 0, this call turns a missing row into an error.
    for (auto const& missing : { tarn_core::uuid::Uuid(), tarn_core::uuid::Uuid::now_v7() }) {
        auto const result = project::update_project_fields(context, missing, Map({ MapEntry { "name", "x" } }));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "project not found");
    }
}

TEST_F(ProjectService, StatusChangesAndTheirFollowUps)
{
    // One active and one already deleted task, so that the later steps can show which tasks a
    // status change of the project touches.
    add_task("Active");
    add_task("Deleted");
    // Inserting the tasks has filled both logs. Without clearing them, the exact comparison in the
    // first round and the check for no statistics calls would fail.
    stats_calls.clear();
    database.take_statements();
    // These four statuses have no follow-up: a single UPDATE inside its transaction and no new
    // counters. The full statement list is compared, so an extra query would show up too.
    for (char const* status : { "Suspended", "Active", "Completed", "Terminated" }) {
        SCOPED_TRACE(status);
        ASSERT_FALSE(project::change_project_status(context, recorder(), project_id, status).is_error());
        EXPECT_EQ(statements(""),
            (std::vector<std::string> { "BEGIN IMMEDIATE;",
                std::string("UPDATE `project` SET `version` = 1 + `version`, `status` = '") + status
                    + "', `updated_at` = '2026-01-16 00:00:00.000000' WHERE id = ? RETURNING *;",
                "COMMIT;" }));
    }
    EXPECT_TRUE(stats_calls.empty());

    // The lower-case spelling still sets off the recount of qualified projects, although the text
    // is written to the row unchanged.
    ASSERT_FALSE(project::change_project_status(context, recorder(), project_id, "archived").is_error());
    ASSERT_EQ(stats_calls.size(), 1U);
    // Stored as given: the exact count finds no "Archived" project.
    EXPECT_EQ(stats_calls[0].counters, Map({ MapEntry { "num_qualified_projects", 0 } }));
    ASSERT_FALSE(project::change_project_status(context, recorder(), project_id, "Archived").is_error());
    EXPECT_EQ(stats_calls[1].counters, Map({ MapEntry { "num_qualified_projects", 1 } }));
    // Archiving the project leaves its tasks alone; the active one is still active.
    EXPECT_EQ(text_of(rows("SELECT count(*) AS n FROM task WHERE status = 'Active'").at(0), "n"), "1");

    stats_calls.clear();
    // Deleting the project also deletes its tasks. The task that was deleted before is written
    // again as well, which is why both rows have version 1.
    ASSERT_FALSE(project::change_project_status(context, recorder(), project_id, "Deleted").is_error());
    auto const tasks = rows("SELECT status, version FROM task ORDER BY rowid");
    ASSERT_EQ(tasks.size(), 2U);
    for (auto const& row : tasks) {
        EXPECT_EQ(text_of(row, "status"), "Deleted");
        EXPECT_EQ(text_of(row, "version"), "1");
    }
    auto const stored = project_row(project_id.to_string());
    // The project's own counters are worked out again after its tasks are gone, so the active
    // task's 2 hours no longer count.
    EXPECT_EQ(text_of(stored, "num_tasks"), "0");
    EXPECT_EQ(text_of(stored, "estimated_manhours"), "0");
    // Two reports in a fixed order: first the task counters, then the project counters. With its
    // only project deleted, the user is left with 0 in both project counts.
    ASSERT_EQ(stats_calls.size(), 2U);
    EXPECT_EQ(text_of(stats_calls[0].counters, "num_tasks"), "0");
    EXPECT_EQ(
        stats_calls[1].counters, Map({ MapEntry { "num_projects", 0 }, MapEntry { "num_qualified_projects", 0 } }));

    stats_calls.clear();
    // An unknown project is no error, but without a row there is no manager to report to, so no
    // follow-up runs.
    ASSERT_FALSE(project::change_project_status(
        context, recorder(), tarn_core::uuid::Uuid::parse("0190a0a0-0000-7000-8000-000000000004").value(), "Deleted")
                     .is_error());
    EXPECT_TRUE(stats_calls.empty());
}

TEST_F(ProjectService, ListsByScenarioOrByStatus)
{
    for (char const* status : { "Suspended", "Archived", "Deleted", "Completed" }) {
        ASSERT_FALSE(project::insert_project(
            context, recorder(), user_id, project_data({ { "status", status }, { "name", status } }))
                         .is_error());
        // Moves the clock on after each insert so that the creation order can be told from the
        // stamps. The base is midnight UTC on 17 January 2026; with one statistics call per
        // insert, "Archived" is created at 00:01, "Deleted" at 00:02 and "Completed" at 00:03,
        // while "Suspended" keeps the fixture's earlier time.
        set_time(1767225600 + 16 * 86400 + static_cast<std::int64_t>(stats_calls.size()) * 60);
    }
    auto const current = TARN_ASSERT_OK(project::list_projects(context, user_id, ""));
    std::vector<std::string> names;
    for (auto const& listed : current)
        names.push_back(listed.name);
    // An empty scenario lists the user's current projects, without the archived and deleted ones.
    // The empty name is the fixture's own project.
    EXPECT_EQ(names, (std::vector<std::string> { "", "Completed", "Suspended" }));
    auto const research = TARN_ASSERT_OK(project::list_projects(context, user_id, "Research"));
    names.clear();
    for (auto const& listed : research)
        names.push_back(listed.name);
    // With a scenario given, archived projects stay in and only the deleted one is left out. The
    // order is newest first: 00:03, 00:01, then the one from the day before.
    EXPECT_EQ(names, (std::vector<std::string> { "Completed", "Archived", "Suspended" }));
    EXPECT_TRUE(TARN_ASSERT_OK(project::list_projects(context, tarn_core::uuid::Uuid(), "")).empty());
}

TEST_F(ProjectService, ListsTheProjectsOfWorkingFolders)
{
    ASSERT_FALSE(project::insert_project(context, recorder(), user_id, project_data()).is_error());
    ASSERT_FALSE(project::insert_project(
        context, recorder(), user_id, project_data({ { "name", "deleted" }, { "status", "Deleted" } }))
                     .is_error());
    // The apostrophe in the folder has to survive quoting twice, once when the row is inserted and
    // once when the folder is looked up.
    ASSERT_FALSE(project::insert_project(
        context, recorder(), user_id, project_data({ { "name", "quoted" }, { "working_dir", "/work/it's" } }))
                     .is_error());
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> names;
    };
    // An empty folder list must find nothing, not every project. A folder without a project, such
    // as "/missing", is passed over without an error.
    Case const cases[] = {
        { {}, {} },
        { { "/work/notes" }, { "notes" } }, // the deleted project in that folder is left out
        { { "/work" }, { "" } }, // the fixture's own project
        { { "/work/", "/work/notes/" }, {} }, // texts compare exactly
        { { "/work/it's", "/work", "/missing" }, { "", "quoted" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folders.size());
        auto const found = TARN_ASSERT_OK(project::list_projects_by_working_dirs(context, c.folders));
        std::vector<std::string> names;
        for (auto const& listed : found)
            names.push_back(listed.name);
        // Sorted because the order of the result is not part of what is tested; the expected names
        // are listed in sorted order, with the empty name first.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
    }
}

} // namespace
