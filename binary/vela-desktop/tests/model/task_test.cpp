/*
 * Follows a task through its life as data: created with defaults, filled from a submitted map,
 * scored, validated, inserted and decoded from a row. Reading a map and validating are separate
 * steps: reading reports only values it cannot parse, while bounds, allowed words and references
 * are checked before the insert. The validation and insert tests share a fixture that first stores
 * a user and a project, because a task must refer to rows that exist. Whole tasks are compared
 * through serialize, so a difference in any serialised column is noticed.
 */
#include "vela_engine/model/task.hpp"

#include <vela_engine/model/project.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>

#include <tarn_core/json/parse.hpp>

#include <gtest/gtest.h>
#include <support/database.hpp>
#include <support/model_maps.hpp>
#include <test_support/result.hpp>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using vela_engine::model::task::Task;
using vela_engine::testing::date_of;
using vela_engine::testing::Entries;
using vela_engine::testing::entries_of;
using vela_engine::testing::map_of;

// Task::create fills in an id, the start date and the usual words and scores, whereas a
// default-constructed Task stays blank. Code that needs a usable task has to start from create.
TEST(Task, NewAndDefaultTasksDiffer)
{
    auto const created = Task::create();
    EXPECT_EQ(created.id.version(), 7U);
    EXPECT_EQ(created.status, "Active");
    EXPECT_EQ(created.visibility, "Private");
    EXPECT_EQ(created.priority, "P2");
    EXPECT_EQ(created.difficulty_level, "Easy");
    EXPECT_EQ(created.quality_score, 50U);
    EXPECT_EQ(created.efficiency_score, 50U);
    EXPECT_EQ(created.start_date, vela_engine::model::today());
    Task const fallback;
    EXPECT_TRUE(fallback.id.is_nil());
    EXPECT_EQ(fallback.status, "");
    EXPECT_EQ(fallback.quality_score, 0U);

    auto const map = created.serialize();
    // The count together with the loop ties the map to the table definition: a column missing from
    // serialize fails the loop, and a surplus key fails the count.
    ASSERT_EQ(map.size(), 27U);
    for (auto const& column : Task::definition("").columns)
        EXPECT_TRUE(map.contains(column.name)) << column.name;
    // The lengths pin the text forms: 2025-01-02 has 10 characters, a hyphenated UUID 36, and a
    // timestamp with six decimals 26.
    EXPECT_EQ(map.find("start_date")->as_string().size(), 10U);
    EXPECT_EQ(map.find("id")->as_string().size(), 36U);
    EXPECT_EQ(map.find("created_at")->as_string().size(), 26U);
}

// Applies one submitted map per case to a copy of a new task, then compares both the reported
// failures and the effect on the copy.
TEST(Task, ReadsSubmittedMaps)
{
    struct Case {
        std::string_view name;
        std::string_view map;
        // Expected failures as pairs of field and message; an empty list means that the map was
        // accepted, even if nothing in it was used.
        Entries entries;
        std::function<void(Task const&, Task const&)> check; // (before, after)
    };
    // Compares all serialised columns, so it also catches a change to a field that the map did not
    // mention.
    auto const unchanged = [](Task const& b, Task const& a) { EXPECT_EQ(a.serialize(), b.serialize()); };
    // Text and numbers are treated differently. Text that does not parse is reported: "4294967296"
    // is one more than 32 bits can hold and gives an entry. The same value as a JSON number is
    // skipped in silence, as are negative numbers, fractions and values of the wrong kind. A
    // failed or skipped field keeps its old value. Several failures come in the order of the
    // task's columns, not in the order of the submitted keys, so project_id precedes
    // penalty_points.
    Case const cases[] = {
        { "empty map", "{}", { { "data", "should be nonempty" } }, unchanged },
        { "only unknown keys", R"({"colour":"red"})", {}, unchanged },
        { "signed text", R"({"estimated_manhours":"+12"})", {},
            [](Task const&, Task const& a) { EXPECT_EQ(a.estimated_manhours, 12U); } },
        { "text with a letter", R"({"estimated_manhours":"1x"})",
            { { "estimated_manhours", "invalid digit found in string: `1x`" } }, unchanged },
        { "empty text", R"({"estimated_manhours":""})",
            { { "estimated_manhours", "cannot parse integer from empty string: ``" } }, unchanged },
        { "large text", R"({"fixed_points":"4294967296"})",
            { { "fixed_points", "number too large to fit in target type: `4294967296`" } }, unchanged },
        { "largest value", R"({"fixed_points":4294967295})", {},
            [](Task const&, Task const& a) { EXPECT_EQ(a.fixed_points, 4294967295U); } },
        { "numbers that are ignored",
            R"({"fixed_points":4294967296,"bonus_points":-1,"penalty_points":1.5,)"
            R"("quality_score":true,"efficiency_score":null})",
            {}, unchanged },
        { "above the bound is read", R"({"actual_manhours":500})", {},
            [](Task const&, Task const& a) { EXPECT_EQ(a.actual_manhours, 500U); } },
        { "numeric date", R"({"start_date":20250101})", {}, unchanged },
        { "text that is no date", R"({"start_date":"tomorrow"})",
            { { "start_date", "input contains invalid characters: `tomorrow`" } }, unchanged },
        { "blank name", R"({"name":"  "})", {}, unchanged },
        { "name with blanks", R"({"name":"  Write  "})", {},
            [](Task const&, Task const& a) { EXPECT_EQ(a.name, "Write"); } },
        { "nil ids", R"({"id":"00000000-0000-0000-0000-000000000000","project_id":"0000"})", {}, unchanged },
        { "project id", R"({"project_id":"urn:uuid:01234567-89ab-7def-8123-456789abcdef"})", {},
            [](Task const&, Task const& a) {
                // The urn:uuid: form is accepted on input but is not kept; the id prints in its
                // plain hyphenated form.
                EXPECT_EQ(a.project_id.to_string(), "01234567-89ab-7def-8123-456789abcdef");
            } },
        { "ignored keys", R"({"manager_id":"01234567-89ab-7def-8123-456789abcdef","value_points":3,"version":2})", {},
            unchanged },
        { "empty extra", R"({"extra":{}})", {}, unchanged },
        { "extra replaced whole", R"({"extra":{"k":1}})", {},
            [](Task const&, Task const& a) { EXPECT_EQ(a.extra, map_of(R"({"k":1})")); } },
        { "failures in key order", R"({"penalty_points":"x","project_id":"nope","fixed_points":"-1"})",
            { { "project_id", "invalid UUID `nope`: `nope`" },
                { "fixed_points", "invalid digit found in string: `-1`" },
                { "penalty_points", "invalid digit found in string: `x`" } },
            unchanged },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Task::create();
        // A non-empty starting value makes the extra cases meaningful: an empty map must leave old
        // in place, and a non-empty one must remove it instead of merging with it.
        before.extra = map_of(R"({"old":true})");
        // Copying keeps the generated id and times equal on both sides; a second call to create
        // would differ.
        auto after = before;
        EXPECT_EQ(entries_of(after.read_map(map_of(c.map))), c.entries);
        c.check(before, after);
    }
}

// Sets the inputs of the scoring directly and checks the three results, which build on each other.
TEST(Task, PointsOfCompletedTasks)
{
    struct Case {
        std::string_view level;
        std::uint32_t actual;
        std::uint32_t quality;
        std::uint32_t efficiency;
        std::uint32_t bonus;
        std::uint32_t penalty;
        std::uint32_t fixed;
        std::uint32_t value_points;
        std::uint32_t total_points;
        std::uint32_t final_points;
    };
    // The largest 32-bit value. Five times it, times a score of 1, divided by 100 is 214748364, so
    // the total must be worked out from the unclamped product. Starting from the clamped value
    // points would give only 42949672.
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // Value points are the hours times a factor for the level: 1 for Easy, 2 Moderate, 3
    // Difficult, 4 Technical, 5 Challenging and 0 for other text, case included. The total is that
    // product times quality plus efficiency, divided by 100, plus bonus, minus penalty, never
    // below 0. For Difficult: 40 * 3 = 120, 120 * 150 / 100 = 180, 180 + 10 - 5 = 185. The bonus
    // is added first: 0 + 1 - 9 gives 0, while the other order would give 1. Non-zero fixed points
    // replace the total as the final points.
    Case const cases[] = {
        { "Easy", 10, 50, 50, 0, 0, 0, 10, 10, 10 },
        { "Challenging", 200, 100, 100, 100, 0, 0, 1000, 2100, 2100 },
        { "Moderate", 3, 33, 0, 0, 0, 0, 6, 1, 1 }, // 198 / 100 drops the remainder
        { "Difficult", 40, 70, 80, 10, 5, 0, 120, 185, 185 },
        { "Technical", 1, 0, 0, 0, 0, 0, 4, 0, 0 },
        { "Easy", 10, 50, 50, 5, 100, 0, 10, 0, 0 },
        { "easy", 10, 50, 50, 7, 2, 0, 0, 5, 5 },
        { "", 10, 50, 50, 1, 9, 0, 0, 0, 0 },
        { "Easy", 10, 50, 50, 0, 0, 7, 10, 10, 7 },
        { "Moderate", 0, 0, 0, 0, 0, 7, 0, 0, 7 },
        // Past the column bounds the sums and products saturate instead of wrapping.
        { "Challenging", max, 100, 0, 0, 0, 0, max, max, max },
        { "Challenging", max, 1, 0, 0, 0, 0, max, 214748364, 214748364 },
        { "Challenging", max, max, max, max, 0, 0, max, max, max },
        { "Challenging", max, max, max, 0, max, 0, max, 0, 0 },
        { "Easy", 0, 0, 0, max, 1, 0, 0, max - 1, max - 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " " << c.actual << " " << c.quality << " " << c.efficiency
                                          << " " << c.bonus << " " << c.penalty << " " << c.fixed);
        // A default task has zeros and empty text in the fields that are not set below, so nothing
        // but the case's own values can affect the score.
        Task task;
        task.difficulty_level = c.level;
        task.actual_manhours = c.actual;
        task.quality_score = c.quality;
        task.efficiency_score = c.efficiency;
        task.bonus_points = c.bonus;
        task.penalty_points = c.penalty;
        task.fixed_points = c.fixed;
        task.total_points = 999; // the stored total is never read
        EXPECT_EQ(task.compute_value_points(), c.value_points);
        EXPECT_EQ(task.compute_total_points(), c.total_points);
        EXPECT_EQ(task.compute_final_points(), c.final_points);
    }
}

// Gives its tests a database with one user and one project, and tasks that refer to them. The test
// framework builds a new object for each test, so rows stored by one test are not seen by another.
class TaskCheck : public ::testing::Test {
protected:
    // The user goes in first because the project names it as manager. Both rows are written
    // straight through the schema-level insert, and their ids are kept for the tasks.
    void SetUp() override
    {
        auto user = vela_engine::model::user::User::create();
        user.device_id = "device-1";
        manager = user.id;
        TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().user(), user.serialize()));
        auto project = vela_engine::model::project::Project::create();
        project.manager_id = manager;
        project_id = project.id;
        TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().project(), project.serialize()));
    }

    // Returns a new task that passes validation, so a case can break one thing and expect only
    // that finding. Each call makes a new id.
    Task valid_task() const
    {
        auto task = Task::create();
        task.manager_id = manager;
        task.project_id = project_id;
        task.file_path = "/work/a.vela";
        // The start must be strictly before the end, so the dates are a day apart.
        task.start_date = date_of("2025-01-01");
        task.end_date = date_of("2025-01-02");
        return task;
    }

    vela_engine::testing::DatabaseFixture fixture;
    tarn_core::uuid::Uuid manager;
    tarn_core::uuid::Uuid project_id;
};

// Changes a valid task and compares the complete list of findings, including their order, which
// follows the columns of the task.
TEST_F(TaskCheck, ListsItsFindingsInOrder)
{
    struct Case {
        std::string_view name;
        std::function<void(Task&)> change;
        Entries entries;
    };
    Case const cases[] = {
        { "valid", [](Task&) {}, {} },
        { "empty priority and difficulty",
            [](Task& t) {
                // Empty text is let through for the four fields that otherwise accept only a fixed
                // set of words, so none of these yields a finding.
                t.priority.clear();
                t.difficulty_level.clear();
                t.status.clear();
                t.visibility.clear();
            },
            {} },
        { "equal dates", [](Task& t) { t.end_date = t.start_date; },
            { { "start_date", "should be less than `2025-01-01`" } } },
        { "lower-case status", [](Task& t) { t.status = "completed"; },
            { { "status", "value `completed` is not allowed" } } },
        { "nil manager", [](Task& t) { t.manager_id = {}; },
            { { "manager_id", "it should not be nil" }, { "manager_id", "it is a nonexistent value" } } },
        { "unknown project", [](Task& t) { t.project_id = tarn_core::uuid::Uuid::now_v7(); },
            { { "project_id", "it is a nonexistent value" } } },
        { "hours above their bound", [](Task& t) { t.actual_manhours = 500; },
            { { "actual_manhours", "should be not greater than 200" } } },
        { "everything wrong",
            [](Task& t) {
                // Breaks every check at once to show that validation goes on after a finding. The
                // numbers are one above their limits: 201 for the actual hours, where the limit is
                // 200, and 101 for the others, where it is 100.
                t.id = {};
                t.status = "Open";
                t.visibility = "Secret";
                t.file_path.clear();
                // A nil reference gives two findings, because the lookup for an existing row still
                // runs after the nil check has failed.
                t.manager_id = {};
                t.project_id = {};
                // Lies before the start date of 2025-01-01. The finding is filed under start_date
                // and quotes the end date.
                t.end_date = date_of("2024-12-31");
                t.priority = "P5";
                t.difficulty_level = "Hard";
                t.estimated_manhours = 101;
                t.actual_manhours = 201;
                t.quality_score = 101;
                t.efficiency_score = 101;
                t.bonus_points = 101;
                t.penalty_points = 101;
            },
            { { "id", "should not be a default value" }, { "status", "value `Open` is not allowed" },
                { "visibility", "value `Secret` is not allowed" }, { "file_path", "it should be nonempty" },
                { "manager_id", "it should not be nil" }, { "manager_id", "it is a nonexistent value" },
                { "project_id", "it should not be nil" }, { "project_id", "it is a nonexistent value" },
                { "start_date", "should be less than `2024-12-31`" }, { "priority", "value `P5` is not allowed" },
                { "difficulty_level", "value `Hard` is not allowed" },
                { "estimated_manhours", "should be not greater than 100" },
                { "actual_manhours", "should be not greater than 200" },
                { "quality_score", "should be not greater than 100" },
                { "efficiency_score", "should be not greater than 100" },
                { "bonus_points", "should be not greater than 100" },
                { "penalty_points", "should be not greater than 100" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = valid_task();
        c.change(task);
        // Findings are the content of a successful result, so this call must succeed even for a
        // bad task.
        EXPECT_EQ(entries_of(TARN_ASSERT_OK(task.validate_before_insert(fixture.tables()))), c.entries);
    }
}

// Covers insert from both sides: a task that breaks a rule is refused, and a valid one comes back
// from the database unchanged.
TEST_F(TaskCheck, InsertsAndDecodesTheRow)
{
    auto refused = valid_task();
    refused.actual_manhours = 500;
    // Insert runs the validation itself. Its error carries one general message, so a caller who
    // wants the individual findings has to call validate_before_insert.
    auto const failed = refused.insert(fixture.tables());
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "constraints check failed");

    auto task = valid_task();
    task.extra = map_of(R"({"k":"v"})");
    TARN_ASSERT_OK(task.insert(fixture.tables()));
    auto const found = TARN_ASSERT_OK(tarn_orm::schema::find_as<Task>(fixture.tables().task(), {}, &Task::decode_row));
    // Exactly one row also shows that the refused task was never written.
    ASSERT_EQ(found.size(), 1U);
    // Covers the whole way to SQL and back, including the nested extra map, the dates and the
    // timestamps.
    EXPECT_EQ(found[0].serialize(), task.serialize());
}

// Builds one well-formed row, then alters a single cell per case to see which values are tolerated
// and which stop the decoding.
TEST(Task, DecodingCases)
{
    using vela_engine::testing::Cell;
    using vela_engine::testing::integer;
    using vela_engine::testing::text;
    // A default-constructed SqlValue stands for SQL NULL.
    tarn_orm::driver::SqlValue const null;
    std::vector<Cell> cells;
    // Choosing each cell by its column's type keeps the row complete when a column is added. A
    // type not listed here receives the text t, so a new type that cannot be decoded from plain
    // text needs a branch of its own.
    for (auto const& column : Task::definition("").columns) {
        auto value = text("t");
        if (column.type_name == "Uuid")
            value = text("01234567-89ab-7def-8123-456789abcdef");
        else if (column.type_name == "u32" || column.type_name == "u64")
            value = integer(3);
        else if (column.type_name == "Map")
            value = text("{\"k\":1}");
        else if (column.type_name == "Date")
            value = text("2025-01-02");
        else if (column.type_name == "DateTime")
            value = text("2025-03-01 06:05:09.250000");
        cells.push_back({ column.name, value });
    }
    struct Case {
        std::string_view name;
        std::string_view column;
        // No value removes the cell from the row, which differs from a cell that holds NULL: a
        // missing name is an error, while a NULL id decodes to the nil id.
        std::optional<tarn_orm::driver::SqlValue> value;
        std::function<void(Task const&)> check;
        // Empty for cases that must decode; check is called only for those, which is why the
        // failing cases can leave it empty.
        std::string_view error_prefix;
    };
    Case const cases[] = {
        { "as stored", "name", text("n"),
            [](Task const& t) {
                // Besides the replaced name, these lines check one column for each of several
                // types from the common row.
                EXPECT_EQ(t.name, "n");
                EXPECT_EQ(t.project_id.to_string(), "01234567-89ab-7def-8123-456789abcdef");
                EXPECT_EQ(t.end_date.to_string(), "2025-01-02");
                EXPECT_EQ(t.final_points, 3U);
                EXPECT_EQ(t.extra, map_of(R"({"k":1})"));
            },
            "" },
        { "array extra", "extra", text("[]"), [](Task const& t) { EXPECT_TRUE(t.extra.empty()); }, "" },
        { "NULL id", "id", null, [](Task const& t) { EXPECT_TRUE(t.id.is_nil()); }, "" },
        { "missing name", "name", std::nullopt, {}, "fail to decode the `name` field: no column found for name: name" },
        { "date that is no date", "start_date", text("2025-13-01"), {}, "fail to decode the `start_date` field: " },
        { "negative points", "total_points", integer(-2), {}, "out of range integral type conversion attempted" },
        { "project id that is no UUID", "project_id", text("p"), {}, "fail to decode the `project_id` field: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the altered row for this case only; cells keeps its well-formed values for the
        // next one.
        auto const decoded = Task::decode_row(vela_engine::testing::replace_cell(cells, c.column, c.value));
        if (c.error_prefix.empty()) {
            c.check(TARN_ASSERT_OK(decoded));
            continue;
        }
        ASSERT_TRUE(decoded.is_error());
        // Only the start is compared, since the rest can be the underlying parser's wording. The
        // out-of-range message begins without the field's name, unlike the others.
        EXPECT_TRUE(decoded.error().message().starts_with(c.error_prefix)) << decoded.error().message();
    }
}

} // namespace
