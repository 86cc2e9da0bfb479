/*
 * Follows a project from submitted map to stored row. read_map copies accepted fields into an
 * existing object and returns entries for those it rejects, validate_before_insert looks at the
 * finished object and at the user table, and insert refuses to write while that check has
 * findings. Table-driven cases run the first two and compare the returned entries. The
 * ProjectCheck tests need a stored user, because manager_id must name an existing row; SetUp puts
 * one there before the test body runs.
 */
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
#include <string>
#include <utility>
#include <vector>

namespace {

using vela_engine::model::project::Project;
using vela_engine::testing::date_of;
using vela_engine::testing::Entries;
using vela_engine::testing::entries_of;
using vela_engine::testing::map_of;

TEST(Project, NewProjectSerializesItsDefaults)
{
    auto const project = Project::create();
    EXPECT_EQ(project.id.version(), 7U);
    auto const map = project.serialize();
    ASSERT_EQ(map.size(), 20U);
    // Together with the size check above, this shows that the map's keys are exactly the 20 column
    // names of the definition.
    for (auto const& column : Project::definition("").columns)
        EXPECT_TRUE(map.contains(column.name)) << column.name;
    EXPECT_EQ(map.find("status")->as_string(), "Active");
    EXPECT_EQ(map.find("visibility")->as_string(), "Private");
    EXPECT_EQ(map.find("manager_id")->as_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(map.find("start_date")->as_string(), vela_engine::model::today().to_string());
    EXPECT_EQ(map.find("end_date")->as_string(), vela_engine::model::today().to_string());
    EXPECT_EQ(map.find("num_tasks")->as_number().text(), "0");
    EXPECT_EQ(map.find("version")->as_number().text(), "0");
}

TEST(Project, ReadsSubmittedMaps)
{
    struct Case {
        std::string_view name;
        std::string_view map;
        Entries entries;
        std::function<void(Project const&, Project const&)> check; // (before, after)
    };
    // Some unusable input is skipped in silence: a nil, empty or numeric id and a numeric date
    // leave the field alone without an entry. A name takes other values as their text, so 12.5
    // becomes "12.5" and null becomes "null". An empty map is reported, a map with just unknown
    // keys is not. Status is trimmed but not held against its list here; that happens in
    // validate_before_insert. An empty extra keeps the old map.
    Case const cases[] = {
        { "empty map", "{}", { { "data", "should be nonempty" } },
            [](Project const& before, Project const& after) { EXPECT_EQ(after.serialize(), before.serialize()); } },
        { "only unknown keys", R"({"colour":"red"})", {},
            [](Project const& before, Project const& after) { EXPECT_EQ(after.serialize(), before.serialize()); } },
        { "nil id, empty id, numeric id", R"({"id":"00000000-0000-0000-0000-000000000000"})", {},
            [](Project const& before, Project const& after) { EXPECT_EQ(after.id, before.id); } },
        { "empty id", R"({"id":""})", {}, [](Project const& b, Project const& a) { EXPECT_EQ(a.id, b.id); } },
        { "numeric id", R"({"id":5})", {}, [](Project const& b, Project const& a) { EXPECT_EQ(a.id, b.id); } },
        { "urn id", R"({"id":"urn:uuid:01234567-89ab-7def-8123-456789abcdef"})", {},
            [](Project const&, Project const& a) {
                EXPECT_EQ(a.id.to_string(), "01234567-89ab-7def-8123-456789abcdef");
            } },
        { "id that is no UUID", R"({"id":" abc ","name":"  Plan  "})", { { "id", "invalid UUID ` abc `: `abc`" } },
            [](Project const& b, Project const& a) {
                // A bad id does not stop the reading: the old id stays, while the name is still
                // trimmed from "  Plan  " and stored.
                EXPECT_EQ(a.id, b.id);
                EXPECT_EQ(a.name, "Plan");
            } },
        { "blank name", R"({"name":"   "})", {}, [](Project const&, Project const& a) { EXPECT_EQ(a.name, ""); } },
        { "numeric name", R"({"name":12.5})", {}, [](Project const&, Project const& a) { EXPECT_EQ(a.name, "12.5"); } },
        { "null name", R"({"name":null})", {}, [](Project const&, Project const& a) { EXPECT_EQ(a.name, "null"); } },
        { "status outside the list", R"({"status":" done "})", {},
            [](Project const&, Project const& a) { EXPECT_EQ(a.status, "done"); } },
        { "day that does not exist", R"({"start_date":"2025-02-30"})",
            { { "start_date", "input is out of range: `2025-02-30`" } },
            [](Project const& b, Project const& a) { EXPECT_EQ(a.start_date, b.start_date); } },
        { "numeric date", R"({"start_date":20250101})", {},
            [](Project const& b, Project const& a) { EXPECT_EQ(a.start_date, b.start_date); } },
        { "blanks before the separators", R"({"start_date":"2025 -01 -02 "})", {},
            [](Project const&, Project const& a) { EXPECT_EQ(a.start_date.to_string(), "2025-01-02"); } },
        { "valid start, bad end", R"({"start_date":"2025-01-02","end_date":"soon"})",
            { { "end_date", "input contains invalid characters: `soon`" } },
            [](Project const& b, Project const& a) {
                // The good start date is applied although the end date is rejected, so a caller
                // that gets entries back may hold a half-updated object.
                EXPECT_EQ(a.start_date.to_string(), "2025-01-02");
                EXPECT_EQ(a.end_date, b.end_date);
            } },
        { "empty extra", R"({"extra":{}})", {},
            [](Project const&, Project const& a) { EXPECT_EQ(a.extra, map_of(R"({"old":1})")); } },
        { "extra replaced whole", R"({"extra":{"k":"v"}})", {},
            [](Project const&, Project const& a) { EXPECT_EQ(a.extra, map_of(R"({"k":"v"})")); } },
        { "ignored keys", R"({"manager_id":"01234567-89ab-7def-8123-456789abcdef","num_tasks":4,"version":3})", {},
            [](Project const& b, Project const& a) { EXPECT_EQ(a.serialize(), b.serialize()); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = Project::create();
        // A non-empty extra makes the two extra cases distinguishable: {} must leave {"old":1} in
        // place, {"k":"v"} must remove it.
        before.extra = map_of(R"({"old":1})");
        // The copy shares id and timestamps with before; a second create() would give a new id and
        // break the comparisons of whole serialized maps.
        auto after = before;
        EXPECT_EQ(entries_of(after.read_map(map_of(c.map))), c.entries);
        c.check(before, after);
    }
}

class ProjectCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto user = vela_engine::model::user::User::create();
        user.device_id = "device-1";
        manager = user.id;
        TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().user(), user.serialize()));
    }

    // GoogleTest builds a new ProjectCheck object for each test, so each one starts with its own
    // DatabaseFixture and its own user.
    vela_engine::testing::DatabaseFixture fixture;
    tarn_core::uuid::Uuid manager;
};

TEST_F(ProjectCheck, ListsItsFindingsInOrder)
{
    auto const today = vela_engine::model::today().to_string();
    struct Case {
        std::string_view name;
        std::function<void(Project&)> change;
        Entries entries;
    };
    // A new project has today as both start and end, and equal dates fail since the start must lie
    // strictly before the end. The message names the end date, which is why today appears in the
    // first case and 2025-01-02 in the third.
    Case const cases[] = {
        { "nothing applied", [](Project&) {},
            { { "working_dir", "it should be nonempty" }, { "start_date", "should be less than `" + today + "`" },
                { "scenario", "it should be nonempty" } } },
        { "complete",
            [](Project& p) {
                p.working_dir = "/work";
                p.scenario = "Learning";
                p.start_date = date_of("2025-01-01");
                p.end_date = date_of("2025-01-02");
            },
            {} },
        { "nil manager and id, wrong lists",
            [](Project& p) {
                p.id = {};
                // A nil manager gives two findings, one for being nil and one because no user has
                // that id; the lookup is not skipped after the first.
                p.manager_id = {};
                // The list comparison is case-sensitive: active fails where Active passes.
                p.status = "active";
                p.visibility = "Secret";
                p.working_dir = "/work";
                p.scenario = "Learning";
                p.start_date = date_of("2025-01-03");
                p.end_date = date_of("2025-01-02");
            },
            { { "id", "should not be a default value" }, { "status", "value `active` is not allowed" },
                { "visibility", "value `Secret` is not allowed" }, { "manager_id", "it should not be nil" },
                { "manager_id", "it is a nonexistent value" }, { "start_date", "should be less than `2025-01-02`" } } },
        { "unknown manager",
            [](Project& p) {
                p.manager_id = tarn_core::uuid::Uuid::now_v7();
                p.working_dir = "/work";
                p.scenario = "Learning";
                // Empty status and visibility pass the list check; this case expects no entry for
                // them.
                p.status.clear();
                p.visibility.clear();
                p.start_date = date_of("2025-01-01");
                p.end_date = date_of("2026-01-01");
            },
            { { "manager_id", "it is a nonexistent value" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto project = Project::create();
        project.manager_id = manager;
        c.change(project);
        EXPECT_EQ(entries_of(TARN_ASSERT_OK(project.validate_before_insert(fixture.tables()))), c.entries);
    }
}

TEST_F(ProjectCheck, InsertsOnlyAfterAPassingCheckAndDecodesTheRow)
{
    auto project = Project::create();
    project.manager_id = manager;
    // With a valid manager the project still lacks working_dir and scenario and has equal dates,
    // so insert stops at the check. The error carries a general text, not the separate findings.
    auto const refused = project.insert(fixture.tables());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "constraints check failed");

    EXPECT_TRUE(project
                    .read_map(map_of(R"({"name":"Plan","working_dir":"/work","scenario":"Learning",)"
                                     R"("start_date":"2025-01-01","end_date":"2025-03-01","extra":{"k":[1]}})"))
                    .is_success());
    TARN_ASSERT_OK(project.insert(fixture.tables()));
    auto const found
        = TARN_ASSERT_OK(tarn_orm::schema::find_as<Project>(fixture.tables().project(), {}, &Project::decode_row));
    // One row, not two: the refused insert above wrote nothing.
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].serialize(), project.serialize());
    // operator== looks at id and version alone, so the comparison of maps above is the one that
    // covers the other columns.
    EXPECT_EQ(found[0], project);
}

TEST(Project, EqualityIsIdAndVersionAndCopiesAreDeep)
{
    auto const project = Project::create();
    auto copy = project;
    copy.name = "other";
    copy.extra.insert_or_assign("k", 1);
    EXPECT_EQ(copy, project);
    EXPECT_TRUE(project.extra.empty());
    copy.version += 1;
    EXPECT_NE(copy, project);
}

TEST(Project, ManagerRefersToTheUserTableOfTheNamespace)
{
    auto const columns = Project::definition("app_").columns;
    ASSERT_EQ(columns.size(), 20U);
    ASSERT_TRUE(columns[6].reference.has_value());
    // The prefix given to definition is put before the referenced table too: app_ and user give
    // app_user.
    EXPECT_EQ(columns[6].reference->table, "app_user");
    EXPECT_EQ(columns[6].reference->column, "id");
    EXPECT_FALSE(columns[6].extra.contains("foreign_key"));
    EXPECT_EQ(columns[2].extra.find("enum_values")->as_string(),
        "Active | Completed | Archived | Suspended | Terminated | Deleted");
    // Not-null holds for id and manager_id alone; the equality fails both for a missing mark and
    // for a surplus one.
    for (auto const& column : columns)
        EXPECT_EQ(column.not_null, column.name == "id" || column.name == "manager_id") << column.name;
}

} // namespace
