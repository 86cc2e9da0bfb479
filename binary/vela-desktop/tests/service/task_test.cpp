/*
 * Checks inserting, changing, listing and deleting tasks, together with the counters these
 * operations keep on the project and pass on for the user. The fixture supplies a user, a project,
 * a clock and a recorder whose calls collect in stats_calls, and it logs the SQL that runs. A test
 * usually adds tasks with add_task, which empties the SQL log, then runs one operation and
 * compares the stored rows, the logged statements and the recorded counters. Reading the log with
 * statements() also empties it, so each check sees only what ran since the last one. The
 * recorder's list is not emptied that way, so tests clear it or compare its size.
 */
#include "vela_engine/service/task.hpp"

#include <vela_engine/service/project.hpp>

#include <support/tracking.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using tarn_core::json::Map;
using tarn_core::json::MapEntry;
using tarn_core::json::Value;
using vela_engine::testing::TrackingFixture;
namespace task = vela_engine::service::task;

// Adds a valid default task and short ways to store and read rows to the shared fixture. The tasks
// made here belong to the fixture's one project and are managed by its one user.
class TaskService : public TrackingFixture {
protected:
    Map task_data(std::vector<MapEntry> extra = {}) const
    {
        // These defaults pass the insert rules as they stand, so a test that changes one entry
        // knows that this entry caused the outcome.
        Map data({ MapEntry { "name", "write" }, MapEntry { "project_id", project_id.to_string() },
            MapEntry { "file_path", "/work/a.vela" }, MapEntry { "start_date", "2026-01-01" },
            MapEntry { "end_date", "2026-02-01" }, MapEntry { "estimated_manhours", 8 } });
        // An extra entry replaces a default with the same key, so a caller can override the name
        // or a date as well as add new columns.
        for (auto& entry : extra)
            data.insert_or_assign(entry.key, entry.value);
        return data;
    }

    // Inserts a task and gives its id.
    std::string add_task(std::vector<MapEntry> extra = {})
    {
        auto const before = rows("SELECT id FROM task").size();
        EXPECT_FALSE(task::insert_task(context, recorder(), user_id, task_data(std::move(extra))).is_error());
        // Row ids follow insertion here, so the last row is the new task. The count check catches
        // an insert that reports success but stores nothing, in which case the id would belong to
        // an older task.
        auto const all = rows("SELECT id FROM task ORDER BY rowid");
        EXPECT_EQ(all.size(), before + 1);
        // Drops the statements of the insert and of the checks above, so that a test's next look
        // at the log starts with its own operation.
        database.take_statements();
        return all.empty() ? std::string() : text_of(all.back(), "id");
    }

    Map task_row(std::string const& id) { return rows("SELECT * FROM task WHERE id = '" + id + "'").at(0); }
    Map project_row() { return rows("SELECT * FROM project WHERE id = '" + project_id.to_string() + "'").at(0); }

    // The text must be a valid UUID, because the parsed value is taken without a check.
    static tarn_core::uuid::Uuid uuid(std::string const& text) { return tarn_core::uuid::Uuid::parse(text).value(); }
};

TEST_F(TaskService, InsertRecountsProjectAndManager)
{
    auto const id = add_task();
    // A task inserted as "Deleted" is stored but left out of the counters: the project shows 1
    // task and 8 hours, not 2 tasks and 13 hours.
    add_task({ MapEntry { "estimated_manhours", 5 }, MapEntry { "status", "Deleted" } });
    auto const project = project_row();
    EXPECT_EQ(text_of(project, "num_tasks"), "1");
    EXPECT_EQ(text_of(project, "estimated_manhours"), "8");
    // Each insert reports to the recorder once, even when the new task does not count. The report
    // carries just the two figures an insert can change, the task count and the estimated hours.
    ASSERT_EQ(stats_calls.size(), 2U);
    EXPECT_EQ(stats_calls[1].user_id, user_id);
    EXPECT_EQ(text_of(stats_calls[1].counters, "num_tasks"), "1");
    EXPECT_EQ(text_of(stats_calls[1].counters, "estimated_manhours"), "8");
    EXPECT_EQ(stats_calls[1].counters.size(), 2U);
    auto const stored = task_row(id);
    // Neither value was in the submitted map: the status falls back to "Active", and the manager
    // is the user passed to the call.
    EXPECT_EQ(text_of(stored, "status"), "Active");
    EXPECT_EQ(text_of(stored, "manager_id"), user_id.to_string());
    EXPECT_EQ(text_of(stored, "created_at"), "2026-01-16 00:00:00.000000 +0000");
}

TEST_F(TaskService, InsertRefusesBadMaps)
{
    struct Case {
        char const* name;
        std::vector<MapEntry> changes;
        std::vector<std::string> removed;
        char const* error;
    };
    // Two messages tell two kinds of refusal apart. A value that cannot be converted, such as
    // "many" for a number, is invalid data; one that converts but breaks a rule, such as 101 for a
    // limit of 100, fails the constraints. Equal start and end dates also break a rule, so the end
    // must be later than the start.
    Case const cases[] = {
        { "status outside the list", { { "status", "active" } }, {}, "constraints check failed" },
        { "visibility outside the list", { { "visibility", "Secret" } }, {}, "constraints check failed" },
        { "no file path", {}, { "file_path" }, "constraints check failed" },
        { "no project", {}, { "project_id" }, "constraints check failed" },
        { "unknown project", { { "project_id", "0190a0a0-0000-7000-8000-000000000001" } }, {},
            "constraints check failed" },
        { "no dates", {}, { "start_date", "end_date" }, "constraints check failed" },
        { "same dates", { { "end_date", "2026-01-01" } }, {}, "constraints check failed" },
        { "priority outside the list", { { "priority", "P9" } }, {}, "constraints check failed" },
        { "difficulty outside the list", { { "difficulty_level", "easy" } }, {}, "constraints check failed" },
        { "estimate above 100", { { "estimated_manhours", 101 } }, {}, "constraints check failed" },
        { "hours above 200", { { "actual_manhours", 201 } }, {}, "constraints check failed" },
        { "quality above 100", { { "quality_score", 101 } }, {}, "constraints check failed" },
        { "efficiency above 100", { { "efficiency_score", 101 } }, {}, "constraints check failed" },
        { "bonus above 100", { { "bonus_points", 101 } }, {}, "constraints check failed" },
        { "penalty above 100", { { "penalty_points", 101 } }, {}, "constraints check failed" },
        { "unparsable date", { { "start_date", "first of May" } }, {}, "invalid task data" },
        { "unparsable number", { { "estimated_manhours", "many" } }, {}, "invalid task data" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = task_data(c.changes);
        // Keys are removed after the changes are applied, which is how a case tests a missing
        // required entry.
        for (auto const& key : c.removed)
            data.erase(key);
        auto const result = task::insert_task(context, recorder(), user_id, data);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.error);
    }
    // The map is valid here and the id is well formed, but no such user exists; the manager is
    // checked as strictly as the project.
    auto const unknown_manager
        = task::insert_task(context, recorder(), uuid("0190a0a0-0000-7000-8000-000000000002"), task_data());
    ASSERT_TRUE(unknown_manager.is_error());
    EXPECT_EQ(unknown_manager.error().message(), "constraints check failed");
    // None of the refused calls may leave a row behind or report to the recorder.
    EXPECT_TRUE(rows("SELECT id FROM task").empty());
    EXPECT_TRUE(stats_calls.empty());

    // The bounds are inclusive and an empty priority passes; an empty map stores nothing.
    EXPECT_FALSE(task::insert_task(context, recorder(), user_id,
        task_data({ { "estimated_manhours", 100 }, { "actual_manhours", 200 }, { "priority", "" } }))
                     .is_error());
    EXPECT_FALSE(task::insert_task(context, recorder(), user_id, Map()).is_error());
    // One row remains, from the call at the upper bounds; the empty map succeeded without adding
    // one.
    EXPECT_EQ(rows("SELECT id FROM task").size(), 1U);
}

TEST_F(TaskService, AFailureAfterTheFirstWriteWritesNothing)
{
    auto const active = add_task({ MapEntry { "actual_manhours", 6 } });
    auto const deleted_project = add_task();
    // Every stored figure the operations touch, to compare before and after.
    auto snapshot = [&] {
        std::string text;
        for (auto const& row : rows("SELECT id, status, version, final_points FROM task ORDER BY rowid"))
            text += text_of(row, "id") + " " + text_of(row, "status") + " " + text_of(row, "version") + " "
                + text_of(row, "final_points") + "\n";
        auto const project = project_row();
        for (auto const* column : { "num_tasks", "num_archived_tasks", "estimated_manhours", "version" })
            text += std::string(column) + "=" + text_of(project, column) + " ";
        return text;
    };
    struct Case {
        char const* name;
        bool stats_fail; // else the project's counter update is refused by a trigger
        // The operations run later, inside the loop, and capture the test's locals by reference;
        // those outlive the calls.
        std::function<tarn_core::Result<void>()> operation;
        std::string_view error;
    };
    // Each operation fails at a step that comes after its own write to the task table, so an
    // unchanged snapshot shows that the earlier write was rolled back too.
    Case const cases[] = {
        { "insert, then the statistics fail", true,
            [&] { return task::insert_task(context, recorder(), user_id, task_data()); }, "statistics unavailable" },
        { "insert, then the project's counters fail", false,
            [&] { return task::insert_task(context, recorder(), user_id, task_data()); }, "project locked" },
        { "archive, then the recount fails", false,
            [&] { return task::change_task_status(context, recorder(), uuid(active), "Archived"); }, "project locked" },
        { "delete, then the statistics fail", true,
            [&] { return task::change_task_status(context, recorder(), uuid(active), "Deleted"); },
            "statistics unavailable" },
        { "deleting the project's tasks, then the recount fails", false,
            [&] { return task::delete_project_tasks(context, recorder(), user_id, project_id); }, "project locked" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const before = snapshot();
        stats_error = c.stats_fail;
        // RAISE(ABORT) makes any update of the project fail with this text. The trigger is created
        // after the snapshot and only around the one operation.
        if (!c.stats_fail)
            database.execute("CREATE TRIGGER refuse BEFORE UPDATE ON project BEGIN SELECT RAISE(ABORT, 'project "
                             "locked'); END;");
        auto const result = c.operation();
        // Both failure switches are reset before the asserts, so the snapshot below and the next
        // case start from a normal database. A trigger left behind would also make the next CREATE
        // TRIGGER fail on its name.
        if (!c.stats_fail)
            database.execute("DROP TRIGGER refuse;");
        stats_error = false;
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_EQ(snapshot(), before);
    }
    // Once nothing fails, a retry writes it once.
    ASSERT_FALSE(task::delete_project_tasks(context, recorder(), user_id, project_id).is_error());
    // Deleting a project's tasks marks them and keeps their rows, so the task can still be read
    // here.
    EXPECT_EQ(text_of(task_row(deleted_project), "status"), "Deleted");
    EXPECT_EQ(text_of(project_row(), "num_tasks"), "0");
}

TEST_F(TaskService, CompletionWritesStatusThenPoints)
{
    auto const id = add_task({ MapEntry { "difficulty_level", "Moderate" }, MapEntry { "actual_manhours", 10 },
        MapEntry { "bonus_points", 5 } });
    // 1767225600 is 2026-01-01 00:00 UTC, so 20 days later gives the 2026-01-21 seen in both
    // statements below.
    set_time(1767225600 + 20 * 86400);
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(id), "Completed").is_error());
    auto const updates = statements("UPDATE");
    // Completion takes two updates: the status first, returning the row, then the points. Each one
    // raises the version, hence 2 at the end. "Moderate" with 10 hours gives 20 value points, the
    // bonus of 5 makes a total of 25, and without fixed points the final points equal the total.
    ASSERT_EQ(updates.size(), 2U);
    EXPECT_EQ(updates[0],
        "UPDATE `task` SET `version` = 1 + `version`, `status` = 'Completed', `updated_at` = '2026-01-21 "
        "00:00:00.000000' WHERE id = ? RETURNING *;");
    EXPECT_EQ(updates[1],
        "UPDATE `task` AS `task` SET `version` = 1 + `version`, `final_points` = 25, `total_points` = 25, `updated_at` "
        "= "
        "'2026-01-21 00:00:00.000000', `value_points` = 20 WHERE id IN (SELECT id FROM `task` AS `task` WHERE "
        "`task`.`id` = '"
            + id + "'  LIMIT 1);");
    auto const stored = task_row(id);
    EXPECT_EQ(text_of(stored, "version"), "2");
    EXPECT_EQ(text_of(stored, "final_points"), "25");
    // Completing a task does not add its points to the project; archiving does.
    EXPECT_EQ(text_of(project_row(), "total_points"), "0");

    // Fixed points win; a lower-case "completed" is stored as given and computes nothing.
    auto const fixed = add_task({ MapEntry { "difficulty_level", "Moderate" }, MapEntry { "actual_manhours", 10 },
        MapEntry { "bonus_points", 5 }, MapEntry { "fixed_points", 40 } });
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(fixed), "Completed").is_error());
    // Fixed points replace only the final figure: the total still shows the computed 25.
    EXPECT_EQ(text_of(task_row(fixed), "final_points"), "40");
    EXPECT_EQ(text_of(task_row(fixed), "total_points"), "25");
    auto const lower = add_task({ MapEntry { "actual_manhours", 10 } });
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(lower), "completed").is_error());
    // A single update means that only the status was written and the points step did not run.
    EXPECT_EQ(statements("UPDATE").size(), 1U);
    EXPECT_EQ(text_of(task_row(lower), "status"), "completed");
    EXPECT_EQ(text_of(task_row(lower), "total_points"), "0");
}

TEST_F(TaskService, CompletionPointsSaturateAtThe32BitMaximum)
{
    // Rows written by other means may hold values past the form's bounds; the points never wrap.
    auto const id = add_task({ MapEntry { "difficulty_level", "Challenging" } });
    // Written with plain SQL because insert_task refuses hours above 200 and scores above 100. The
    // value 2147483647 is the largest signed 32-bit number.
    database.execute("UPDATE task SET actual_manhours = 2147483647, quality_score = 2147483647, efficiency_score = "
                     "2147483647, bonus_points = 2147483647, penalty_points = 1 WHERE id = '"
        + id + "'");
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(id), "Completed").is_error());
    auto const stored = task_row(id);
    // Both sums stop at 4294967295, the largest unsigned 32-bit number. The penalty is taken off
    // after the additions have reached that limit, which leaves 4294967294; subtracting it earlier
    // would give a different total.
    EXPECT_EQ(text_of(stored, "value_points"), "4294967295");
    EXPECT_EQ(text_of(stored, "total_points"), "4294967294");
    EXPECT_EQ(text_of(stored, "final_points"), "4294967294");
}

TEST_F(TaskService, UnknownTaskAndPlainStatusesRunOneStatement)
{
    // The one UPDATE, in the transaction every status change runs in.
    auto one_update = [&] {
        auto const all = statements("");
        return all.size() == 3 && all[0] == "BEGIN IMMEDIATE;" && all[1].starts_with("UPDATE `task` SET")
            && all[2] == "COMMIT;";
    };
    auto const calls = stats_calls.size();
    // Changing an id that does not exist succeeds and changes nothing, even for "Deleted", which
    // recounts when the task exists. The recorder must not be called.
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid("0190a0a0-0000-7000-8000-000000000009"), "Deleted")
                     .is_error());
    EXPECT_TRUE(one_update());
    auto const id = add_task();
    // These statuses affect no counter, so each change is a single update with no recount. The log
    // is emptied by each check, which lets the loop expect the same three statements every time.
    for (char const* status : { "Terminated", "Suspended", "Active" }) {
        SCOPED_TRACE(status);
        ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(id), status).is_error());
        EXPECT_TRUE(one_update());
    }
    // The one extra report comes from add_task, not from any of the status changes.
    EXPECT_EQ(stats_calls.size(), calls + 1);
    EXPECT_EQ(text_of(project_row(), "num_tasks"), "1");
}

TEST_F(TaskService, ArchivingRecountsArchiveFiguresAndPeriodPoints)
{
    auto const id = add_task({ MapEntry { "difficulty_level", "Easy" }, MapEntry { "actual_manhours", 6 } });
    // The task is completed first because that step computes its final points, here 6 for 6 hours
    // at "Easy". Archiving only sums points that are already stored.
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(id), "Completed").is_error());
    stats_calls.clear();
    database.take_statements();
    // The choice to recount ignores case, so "ARCHIVED" runs all five selects, although the
    // counting itself then finds nothing.
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(id), "ARCHIVED").is_error());
    auto const selects = statements("SELECT");
    ASSERT_EQ(selects.size(), 5U);
    auto const manager = user_id.to_string();
    // The first select collects the project's archive figures, and the third sums the manager's
    // points since the start of the clock's month.
    EXPECT_EQ(selects[0],
        "SELECT count(`task`.`id`) AS `num_archived_tasks`, sum(`task`.`actual_manhours`) AS `actual_manhours`, "
        "sum(`task`.`final_points`) AS `total_points` FROM `task` AS `task` WHERE (`task`.`project_id` = '"
            + project_id.to_string() + "' AND `task`.`status` = 'Archived')  LIMIT 1;");
    EXPECT_EQ(selects[2],
        "SELECT sum(`task`.`final_points`) AS `monthly_points` FROM `task` AS `task` WHERE (`task`.`manager_id` = '"
            + manager
            + "' AND `task`.`status` = 'Archived' AND `task`.`updated_at` >= '2026-01-01 00:00:00.000000')  LIMIT 1;");
    // The status is compared exactly: "ARCHIVED" is stored as given and counts in no archive figure.
    EXPECT_EQ(text_of(project_row(), "num_archived_tasks"), "0");
    // In SQL a sum over no rows is NULL while a count is 0, so the project's hours become null
    // here and the number of archived tasks stays 0.
    EXPECT_EQ(text_of(rows("SELECT typeof(actual_manhours) AS kind FROM project").at(0), "kind"), "null");

    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(id), "Archived").is_error());
    auto const project = project_row();
    EXPECT_EQ(text_of(project, "num_archived_tasks"), "1");
    EXPECT_EQ(text_of(project, "actual_manhours"), "6");
    EXPECT_EQ(text_of(project, "total_points"), "6");
    // Both spellings reported to the recorder, so the figures of the exact "Archived" are in the
    // second call.
    ASSERT_EQ(stats_calls.size(), 2U);
    auto const& counters = stats_calls[1].counters;
    EXPECT_EQ(text_of(counters, "num_qualified_tasks"), "1");
    EXPECT_EQ(text_of(counters, "total_points"), "6");
    // The clock stands in January, where the month, the quarter and the year all begin on the same
    // day, so the one task gives 6 in each period.
    EXPECT_EQ(text_of(counters, "monthly_points"), "6");
    EXPECT_EQ(text_of(counters, "quarterly_points"), "6");
    EXPECT_EQ(text_of(counters, "yearly_points"), "6");
    EXPECT_EQ(counters.size(), 6U);
}

TEST_F(TaskService, DeletingRecountsEveryCounter)
{
    auto const kept = add_task({ MapEntry { "estimated_manhours", 3 } });
    auto const gone = add_task({ MapEntry { "estimated_manhours", 4 } });
    // A terminated task still counts. That is why the final figures are 1 task and 3 estimated
    // hours, both from this one.
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(kept), "Terminated").is_error());
    stats_calls.clear();
    // As with archiving, the upper-case status starts the recount but does not match in it. The
    // first report therefore still covers both tasks, and only the second one, after "Deleted",
    // leaves one out.
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(gone), "DELETED").is_error());
    // The recount compares the stored status exactly: a task "DELETED" still counts.
    EXPECT_EQ(text_of(project_row(), "num_tasks"), "2");
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(gone), "Deleted").is_error());
    auto const project = project_row();
    EXPECT_EQ(text_of(project, "num_tasks"), "1");
    EXPECT_EQ(text_of(project, "estimated_manhours"), "3");
    EXPECT_EQ(text_of(project, "num_archived_tasks"), "0");
    ASSERT_EQ(stats_calls.size(), 2U);
    auto const& counters = stats_calls[1].counters;
    EXPECT_EQ(text_of(counters, "num_tasks"), "1");
    EXPECT_EQ(text_of(counters, "num_qualified_tasks"), "0");
    // No task is archived, so the count above is 0, but the sum of points is a NULL and reaches
    // the recorder as null.
    EXPECT_EQ(text_of(counters, "monthly_points"), "null");
    // A deletion can change every figure, so the eight counters match the two of an insert and the
    // six of archiving taken together.
    EXPECT_EQ(counters.size(), 8U);
}

TEST_F(TaskService, UpdateConvertsSubmittedValues)
{
    auto const id = add_task();
    // Each entry tests one conversion: a name that reads like a keyword and a summary full of SQL
    // must stay plain text, "+12" must become the number 12, and the status must be ignored, since
    // it changes only through change_task_status.
    Map const data({ MapEntry { "name", "not_null" }, MapEntry { "summary", "x'); DROP TABLE task; --" },
        MapEntry { "actual_manhours", "+12" }, MapEntry { "end_date", "2026-03-01" },
        MapEntry { "status", "Archived" } });
    ASSERT_FALSE(task::update_task(context, uuid(id), data).is_error());
    auto const updates = statements("UPDATE");
    ASSERT_EQ(updates.size(), 1U);
    // Only the start is compared. After the version, the columns appear in alphabetical order and
    // not in the order they were submitted.
    EXPECT_TRUE(updates[0].starts_with("UPDATE `task` AS `task` SET `version` = 1 + `version`, `actual_manhours` = 12, "
                                       "`end_date` = '2026-03-01', `name` = 'not_null', "))
        << updates[0];
    auto const stored = task_row(id);
    EXPECT_EQ(text_of(stored, "name"), "not_null");
    EXPECT_EQ(text_of(stored, "summary"), "x'); DROP TABLE task; --");
    EXPECT_EQ(text_of(stored, "actual_manhours"), "12");
    EXPECT_EQ(text_of(stored, "status"), "Active");
    EXPECT_EQ(text_of(stored, "version"), "1");

    struct Case {
        char const* name;
        MapEntry entry;
        std::string_view message;
    };
    // The two large numbers sit on either side of the 32-bit limit: 4294967296 does not convert
    // and is invalid data, while 4294967295 converts and is then refused by the limit of 200
    // hours.
    Case const refused[] = {
        { "hours as words", { "actual_manhours", "ten" }, "invalid task data" },
        { "negative hours", { "actual_manhours", -1 }, "invalid task data" },
        { "hours beyond 32 bits", { "actual_manhours", "4294967296" }, "invalid task data" },
        // Past the insert rules' bound a row would no longer decode, and the task list with it.
        { "hours past the bound", { "actual_manhours", 201 }, "constraints check failed" },
        { "hours at the 32-bit maximum", { "actual_manhours", "4294967295" }, "constraints check failed" },
        { "date in another form", { "start_date", "01/02/2026" }, "invalid task data" },
        { "text submitted twice", { "name", tarn_core::json::Array { Value("a"), Value("b") } }, "invalid task data" },
        // Every editable column is required: a field typed as "null" arrives as JSON null and must not clear it.
        { "null description", { "description", nullptr }, "invalid task data" },
        { "null name", { "name", nullptr }, "invalid task data" },
        { "null date", { "end_date", nullptr }, "invalid task data" },
        { "null hours", { "actual_manhours", nullptr }, "invalid task data" },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.name);
        auto const result = task::update_task(context, uuid(id), Map({ c.entry }));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.message);
    }
    // The refusals happen before any write, so the log holds no update at all.
    EXPECT_TRUE(statements("UPDATE").empty());
    // An empty map and a map with only the file path, which cannot be edited here, both succeed.
    // Between them they raise the version by one, from 1 to 2, and the path stays as it was.
    EXPECT_FALSE(task::update_task(context, uuid(id), Map()).is_error());
    EXPECT_FALSE(task::update_task(context, uuid(id), Map({ MapEntry { "file_path", "/x" } })).is_error());
    EXPECT_EQ(text_of(task_row(id), "version"), "2");
    EXPECT_EQ(text_of(task_row(id), "file_path"), "/work/a.vela");
    ASSERT_FALSE(task::update_task(context, uuid(id), Map({ MapEntry { "actual_manhours", 200 } })).is_error());
    EXPECT_EQ(text_of(task_row(id), "actual_manhours"), "200");
    // Listing decodes the stored row, which shows that the highest accepted value, 200, can be
    // read back.
    EXPECT_EQ(TARN_ASSERT_OK(task::list_tasks(context, user_id, project_id)).size(), 1U);

    // A task that is gone is not reported as saved.
    for (auto const& missing : { tarn_core::uuid::Uuid(), tarn_core::uuid::Uuid::now_v7() }) {
        auto const result = task::update_task(context, missing, Map({ MapEntry { "name", "x" } }));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "task not found");
    }
}

TEST_F(TaskService, ListsByProjectOrByStatus)
{
    auto const active = add_task();
    auto const archived = add_task();
    auto const deleted = add_task();
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(archived), "Archived").is_error());
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(deleted), "Deleted").is_error());
    // With a project given, the archived task is listed and the deleted one is not. The archived
    // task comes first, being the later of the two.
    auto const in_project = TARN_ASSERT_OK(task::list_tasks(context, user_id, project_id));
    ASSERT_EQ(in_project.size(), 2U);
    EXPECT_EQ(in_project[0].id.to_string(), archived);
    EXPECT_EQ(in_project[1].id.to_string(), active);
    // A default project id means no project filter. The list is then narrowed by status instead,
    // so the archived task drops out and only the active one is left.
    auto const current = TARN_ASSERT_OK(task::list_tasks(context, user_id, tarn_core::uuid::Uuid()));
    ASSERT_EQ(current.size(), 1U);
    EXPECT_EQ(current[0].id.to_string(), active);
    // A default user id matches nobody: the result is an empty list and not an error, even for a
    // project that has tasks.
    EXPECT_TRUE(TARN_ASSERT_OK(task::list_tasks(context, tarn_core::uuid::Uuid(), project_id)).empty());
}

TEST_F(TaskService, FindsATaskByItsExactFilePathUnlessDeleted)
{
    add_task({ MapEntry { "file_path", "/work/kept.vela" } });
    auto const deleted = add_task({ MapEntry { "file_path", "/work/gone.vela" } });
    // The row and its path stay in the table after this, so the lookup has to leave deleted tasks
    // out by their status.
    ASSERT_FALSE(task::change_task_status(context, recorder(), uuid(deleted), "Deleted").is_error());
    add_task({ MapEntry { "file_path", "C:\\work\\back.vela" } });
    struct Case {
        std::string file_text;
        bool found;
    };
    // The path must match character for character: a shorter name, other letter case or the other
    // kind of slash is not found. No form is converted into another before the comparison.
    Case const cases[] = {
        { "/work/kept.vela", true }, { "/work/gone.vela", false }, // only a deleted task has it
        { "/work/kept.vel", false }, // exact text, not a prefix
        { "/WORK/kept.vela", false }, { "C:\\work\\back.vela", true }, // a stored backslash is part of the name
        { "C:/work/back.vela", false }, { "x' OR '1'='1", false }, // a quote in the path stays inside the literal
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file_text);
        EXPECT_EQ(TARN_ASSERT_OK(task::has_task_for_file(context, c.file_text)), c.found);
    }
}

} // namespace
