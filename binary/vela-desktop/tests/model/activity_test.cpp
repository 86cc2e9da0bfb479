/*
 * Checks the activity model from new object to stored row and back. A new Activity is turned into
 * a column map, inserted through the schema layer and read back through decode_row, and the two
 * maps are compared. A row written with plain SQL shows what a sparse row decodes to. The tests
 * with a database build their own fixture, so neither depends on the other's rows. The last test
 * feeds the two collectors, which drop unusable paths and addresses without an error.
 */
#include <vela_engine/model/activity.hpp>

#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>

#include <gtest/gtest.h>
#include <support/database.hpp>
#include <test_support/result.hpp>

#include <fstream>

namespace {

using vela_engine::model::activity::Activity;

TEST(Activity, NewActivityIsActiveAndUnknown)
{
    auto const activity = Activity::create();
    EXPECT_EQ(activity.id.version(), 7U);
    EXPECT_EQ(activity.status, "Active");
    EXPECT_EQ(activity.activity_type, "Unknown");
    EXPECT_FALSE(activity.auxiliary);
    auto const map = activity.serialize();
    EXPECT_EQ(map.size(), 13U);
    EXPECT_EQ(*map.find("auxiliary"), tarn_core::json::Value(false));
    EXPECT_EQ(*map.find("working_dir"), tarn_core::json::Value(""));
}

TEST(Activity, ColumnListDeclaresTheTypeEnumeration)
{
    auto const columns = Activity::definition().columns;
    // The assertion ends the test on a wrong size, before the fixed positions below could index
    // past the end. A column added in the middle shifts those positions.
    ASSERT_EQ(columns.size(), 13U);
    EXPECT_EQ(columns[4].name, "activity_type");
    EXPECT_EQ(columns[4].extra.find("enum_values")->as_string(), "SetWorkingDir | SetFileStatus | Unknown");
    EXPECT_EQ(columns[4].extra.find("default")->as_string(), "Unknown");
    EXPECT_EQ(columns[8].type_name, "bool");
    EXPECT_EQ(columns[0].extra.find("constructor")->as_bool(), true);
}

TEST(Activity, RowWithoutValuesTakesTheTableDefaults)
{
    vela_engine::testing::DatabaseFixture fixture;
    TARN_ASSERT_OK(fixture.tables().activity().acquire_writer());
    // Plain SQL goes round the schema layer, so the writer is acquired by hand first. Status,
    // type, version, name and creation time are left out of the row on purpose, as they are what
    // is checked below.
    fixture.execute("INSERT INTO activity (id, file_path, auxiliary, extra) "
                    "VALUES ('00000000-0000-7000-8000-000000000001', 'C:/x.vela', 1, '{}');");
    auto const found
        = TARN_ASSERT_OK(tarn_orm::schema::find_as<Activity>(fixture.tables().activity(), {}, &Activity::decode_row));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].status, "Active");
    EXPECT_EQ(found[0].activity_type, "Unknown");
    EXPECT_EQ(found[0].version, 0U);
    EXPECT_TRUE(found[0].auxiliary);
    EXPECT_EQ(found[0].name, "");
    auto const now = tarn_core::datetime::DateTime::now();
    // Now minus created_at may lie between -1 and 60 seconds; a default stamped one hour off would
    // give 3600 or -3600 and fail.
    EXPECT_LE(now.unix_seconds() - found[0].created_at.unix_seconds(), 60);
    EXPECT_GE(now.unix_seconds() - found[0].created_at.unix_seconds(), -1);
}

TEST(Activity, RoundTripsThroughItsTable)
{
    vela_engine::testing::DatabaseFixture fixture;
    auto activity = Activity::create();
    activity.activity_type = "SetFileStatus";
    activity.file_path = vela_engine::model::activity::normalize_path("C:\\work\\a.vela");
    activity.auxiliary = true;
    TARN_ASSERT_OK(tarn_orm::schema::insert(fixture.tables().activity(), activity.serialize()));
    auto const found
        = TARN_ASSERT_OK(tarn_orm::schema::find_as<Activity>(fixture.tables().activity(), {}, &Activity::decode_row));
    ASSERT_EQ(found.size(), 1U);
    // Comparing maps covers the 13 serialized columns at once, whatever operator== looks at.
    EXPECT_EQ(found[0].serialize(), activity.serialize());
    EXPECT_EQ(found[0].file_path, "C:/work/a.vela");
}

TEST(Activity, CollectsExistingFilesAndParsedAddresses)
{
    test_support::TemporaryFolder directory;
    auto const present = directory.path() / "a.vela";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // its existence is looked up.
    std::ofstream(present) << "x";
    std::vector<Activity> activities(3);
    activities[0].file_path = present.string();
    activities[0].notebook_url = "https://example.test/a.vela";
    activities[1].file_path = (directory.path() / "removed.vela").string();
    activities[1].notebook_url = "";
    activities[2].file_path = "";
    activities[2].notebook_url = "not a url";
    auto const paths = vela_engine::model::activity::collect_file_paths(activities);
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_EQ(paths[0], present);
    auto const urls = vela_engine::model::activity::collect_notebook_urls(activities);
    ASSERT_EQ(urls.size(), 1U);
    EXPECT_EQ(urls[0].host, "example.test");
}

} // namespace
