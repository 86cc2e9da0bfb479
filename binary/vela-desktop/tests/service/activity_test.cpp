/*
 * Records working folders and notebook files as activity rows and reads them back, either as raw
 * rows or through the recent-folders query. Recording a folder or file makes its row active and
 * turns the previously active one of the same kind, and for files of the same panel, inactive; a
 * row that already exists is used again instead of a second one being added. Each test has its own
 * ServiceFixture, whose database starts without activities, so row counts and positions follow
 * from the calls made in the test.
 */
#include "vela_engine/service/activity.hpp"

#include <vela_engine/model/activity.hpp>

#include <tarn_orm/schema/select.hpp>

#include <gtest/gtest.h>
#include <support/service_context.hpp>
#include <test_support/result.hpp>

namespace {

using vela_engine::model::activity::Activity;
using vela_engine::service::activity::Panel;
using vela_engine::service::activity::WithProjects;
using vela_engine::testing::ServiceFixture;
namespace activity_service = vela_engine::service::activity;

// The stored rows, oldest inserted first.
std::vector<Activity> rows_of(ServiceFixture& fixture)
{
    tarn_orm::query::Query query;
    // Sorting by creation time keeps each row at its index when it is updated later, which the
    // tests rely on when they address rows by position. The false selects ascending order.
    query.sort_order.push_back({ "created_at", false, std::nullopt });
    // A helper that returns a value cannot use gtest's fatal assertions, which leave the function
    // with a plain return.
    return vela_engine::testing::value_or_fail(
        tarn_orm::schema::find_as<Activity>(fixture.database.tables().activity(), query, &Activity::decode_row));
}

// Follows the version as a count of updates: a new row has 0, and the first folder reaches 1 when
// the second one makes it inactive.
TEST(RecordWorkingDirActivity, OneActiveFolderAndRecordingItAgainKeepsItsRow)
{
    ServiceFixture fixture;
    TARN_ASSERT_OK(activity_service::record_working_dir_activity("/work/notes", fixture.context));
    TARN_ASSERT_OK(activity_service::record_working_dir_activity("/work/other", fixture.context));
    auto rows = rows_of(fixture);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].status, "Inactive");
    EXPECT_EQ(rows[0].version, 1U);
    EXPECT_EQ(rows[1].status, "Active");
    EXPECT_EQ(rows[1].activity_type, "SetWorkingDir");
    EXPECT_EQ(rows[1].working_dir, "/work/other");
    EXPECT_EQ(rows[1].name, "");
    EXPECT_EQ(rows[1].version, 0U);

    // A copy, because rows is assigned again below.
    auto const before = rows[1];
    TARN_ASSERT_OK(activity_service::record_working_dir_activity("/work/other", fixture.context));
    rows = rows_of(fixture);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1].id, before.id);
    EXPECT_EQ(rows[1].status, "Active");
    // Recording the folder that is already active updates its row twice, from 0 to 2, which fits
    // the row being made inactive along with the others and then active again.
    EXPECT_EQ(rows[1].version, before.version + 2);
    EXPECT_GT(rows[1].updated_at, before.updated_at);

    // Back to the first folder: its row comes back instead of a new one.
    TARN_ASSERT_OK(activity_service::record_working_dir_activity("/work/notes", fixture.context));
    rows = rows_of(fixture);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].status, "Active");
    EXPECT_EQ(rows[1].status, "Inactive");
}

// Paths are not normalized before they are stored, so three spellings give three rows. Bytes that
// are not valid UTF-8 are the exception, as the last path shows.
TEST(RecordWorkingDirActivity, PathsAreStoredAsGiven)
{
    ServiceFixture fixture;
    // A backslash is a file-name character here: these are two different folders.
    TARN_ASSERT_OK(activity_service::record_working_dir_activity("/work/a\\b", fixture.context));
    TARN_ASSERT_OK(activity_service::record_working_dir_activity("/work/a/b", fixture.context));
    TARN_ASSERT_OK(activity_service::record_working_dir_activity(std::string("/work/\xFF"), fixture.context));
    auto const rows = rows_of(fixture);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].working_dir, "/work/a\\b");
    EXPECT_EQ(rows[1].working_dir, "/work/a/b");
    EXPECT_EQ(rows[2].working_dir, "/work/\xEF\xBF\xBD"); // not valid UTF-8: U+FFFD
}

TEST(RecordFileStatusActivity, OnlyNotebookFilesAreRecorded)
{
    struct Case {
        std::string_view file;
        bool recorded;
    };
    // The extension decides, and its case matters: "data.ipynb" is recorded and "data.IPYNB" is
    // not. A file without an extension is ignored.
    Case const cases[] = {
        { "/n/plan.md", false },
        { "/n/data.IPYNB", false },
        { "/n/noextension", false },
        { "/n/plan.velad", true },
        { "/n/plan.vela", true },
        { "/n/data.ipynb", true },
    };
    ServiceFixture fixture;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        // An ignored file is still a success for the caller, not an error.
        TARN_ASSERT_OK(activity_service::record_file_status_activity(
            std::string(c.file), std::nullopt, Panel::Main, fixture.context));
        // Stricter than looking for a row: for an ignored file no statement at all may reach the
        // database, not even a lookup.
        EXPECT_EQ(fixture.database.take_statements().empty(), !c.recorded);
    }
}

// Active files are tracked per panel. Opening b.vela in the main panel makes a.vela inactive,
// while opening c.vela in the auxiliary panel leaves b.vela active.
TEST(RecordFileStatusActivity, EachPanelHasOneActiveFile)
{
    ServiceFixture fixture;
    TARN_ASSERT_OK(
        activity_service::record_file_status_activity("/n/a.vela", std::nullopt, Panel::Main, fixture.context));
    TARN_ASSERT_OK(
        activity_service::record_file_status_activity("/n/b.vela", std::nullopt, Panel::Main, fixture.context));
    TARN_ASSERT_OK(
        activity_service::record_file_status_activity("/n/c.vela", std::nullopt, Panel::Auxiliary, fixture.context));
    auto const rows = rows_of(fixture);
    // Has to be fatal, because the loop below indexes the three expected entries by row.
    ASSERT_EQ(rows.size(), 3U);
    struct Expected {
        std::string_view file;
        std::string_view status;
        bool auxiliary;
    };
    Expected const expected[]
        = { { "/n/a.vela", "Inactive", false }, { "/n/b.vela", "Active", false }, { "/n/c.vela", "Active", true } };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(expected[index].file);
        EXPECT_EQ(rows[index].file_path, expected[index].file);
        EXPECT_EQ(rows[index].status, expected[index].status);
        EXPECT_EQ(rows[index].auxiliary, expected[index].auxiliary);
        EXPECT_EQ(rows[index].activity_type, "SetFileStatus");
    }
}

// Closing changes the status of the file's row and keeps the row, so opening the file again finds
// it and adds none. Neighbouring rows are left alone: a.vela stays inactive after b.vela is
// closed.
TEST(RecordFileClosedActivity, ClosedFilesComeBackOnTheirRow)
{
    ServiceFixture fixture;
    TARN_ASSERT_OK(
        activity_service::record_file_status_activity("/n/a.vela", std::nullopt, Panel::Main, fixture.context));
    TARN_ASSERT_OK(
        activity_service::record_file_status_activity("/n/b.vela", std::nullopt, Panel::Main, fixture.context));
    TARN_ASSERT_OK(
        activity_service::record_file_closed_activity("/n/b.vela", std::nullopt, Panel::Main, fixture.context));
    auto rows = rows_of(fixture);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].status, "Inactive") << "closing a file makes no other file active";
    EXPECT_EQ(rows[1].status, "Closed");

    TARN_ASSERT_OK(
        activity_service::record_file_status_activity("/n/b.vela", std::nullopt, Panel::Main, fixture.context));
    rows = rows_of(fixture);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1].status, "Active");

    // Closing the tab of a file without a row inserts a closed row, whatever the file's extension.
    TARN_ASSERT_OK(
        activity_service::record_file_closed_activity("/n/notes.md", std::nullopt, Panel::Main, fixture.context));
    rows = rows_of(fixture);
    // The extension filter of record_file_status_activity() does not apply to closing; a ".md"
    // file gets a row here.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[2].status, "Closed");
    EXPECT_EQ(rows[2].file_path, "/n/notes.md");
}

// A file is looked up by its path, and by its address too when one is given. Leaving the address
// out widens the match; it does not ask for a row without an address.
TEST(RecordFileStatusActivity, AddressMatchesOnlyWhenGiven)
{
    ServiceFixture fixture;
    std::optional<std::string> const url = "https://example.invalid/hosted/a.vela";
    TARN_ASSERT_OK(activity_service::record_file_status_activity("/hosted/a.vela", url, Panel::Main, fixture.context));
    // Without an address the row with the address matches.
    TARN_ASSERT_OK(
        activity_service::record_file_closed_activity("/hosted/a.vela", std::nullopt, Panel::Main, fixture.context));
    auto rows = rows_of(fixture);
    // Still one row: closing without an address found the existing row and kept its address.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].status, "Closed");
    EXPECT_EQ(rows[0].notebook_url, *url);
    // Another address is another row.
    TARN_ASSERT_OK(activity_service::record_file_status_activity(
        "/hosted/a.vela", std::string("https://example.invalid/other/a.vela"), Panel::Main, fixture.context));
    rows = rows_of(fixture);
    // The path is the same, but the address differs, so a second row is inserted.
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1].notebook_url, "https://example.invalid/other/a.vela");
}

// Shares a helper that makes and records folders below the fixture's own directory. Real folders
// are needed because the query leaves out those that no longer exist on disk. gtest builds a new
// object for each test, so the tests do not see each other's folders.
class RecentFolders : public ::testing::Test {
protected:
    // Creates the folder `name` under the fixture's folder and records it as the working folder.
    std::filesystem::path record_folder(std::string const& name, bool create = true)
    {
        auto const folder = m_fixture.database.directory() / name;
        // Passing false records a folder that was never made, which the query must skip.
        if (create)
            std::filesystem::create_directories(folder);
        auto const recorded = activity_service::record_working_dir_activity(folder, m_fixture.context);
        // Not fatal, since the method returns a value; the test goes on after a failure.
        EXPECT_FALSE(recorded.is_error());
        return folder;
    }

    ServiceFixture m_fixture;
};

// Covers the limit, the order, missing folders and repeats together. Folders 0 to 28 still exist
// when the query runs, which is 29 candidates for 20 places.
TEST_F(RecentFolders, TwentyMostRecentExistingFoldersWithoutRepeats)
{
    std::vector<std::filesystem::path> folders;
    for (int index = 0; index < 30; ++index)
        folders.push_back(record_folder("folder-" + std::to_string(index)));
    record_folder("gone", false);
    // Deleted after it was recorded, so its row exists but its folder does not. Together with
    // "gone" this covers both ways a folder can be missing.
    std::filesystem::remove_all(folders[29]);
    // The same folder as folder-28 written with a trailing separator: the more recent row wins.
    auto const trailing = activity_service::record_working_dir_activity(folders[28].string() + "/", m_fixture.context);
    ASSERT_FALSE(trailing.is_error());

    auto const recent
        = TARN_ASSERT_OK(activity_service::list_recent_activities_query(WithProjects::No, {}, m_fixture.context));
    // Folders that are missing or repeated must not use up places: the three newest rows before
    // the trailing one include two such folders, and the list is still full.
    ASSERT_EQ(recent.size(), 20U);
    EXPECT_EQ(recent[0].path.string(), folders[28].string() + "/");
    EXPECT_EQ(recent[0].activity.status, "Active");
    // folder-29 is gone from disk, folder-28 came first: then 27 down to 9.
    for (std::size_t index = 1; index < recent.size(); ++index) {
        // Index 1 is folder-27 and index 19 is folder-9. A second entry for folder-28 would shift
        // all of these by one.
        EXPECT_EQ(recent[index].path, folders[28 - index]);
        EXPECT_FALSE(recent[index].project.has_value());
    }
}

// The caller supplies the project lookup, and its results are matched to folders by path. The
// plain folder is recorded last, so it comes first in the list and the one with a project second.
TEST_F(RecentFolders, ProjectsAreAttachedByPath)
{
    auto const with_project = record_folder("project");
    auto const without_project = record_folder("plain");
    // Keeps the argument of each call, to show that the lookup runs once for the whole list and
    // not once per folder.
    std::vector<std::vector<std::string>> asked;
    auto const lookup = [&](std::vector<std::string> const& working_dirs)
        -> tarn_core::Result<std::vector<vela_engine::model::project::Project>> {
        asked.push_back(working_dirs);
        vela_engine::model::project::Project project;
        project.name = "Notes";
        // The extra separators differ from the recorded path on purpose; the project must be
        // matched all the same.
        project.working_dir = with_project.string() + "//";
        return std::vector { project };
    };
    auto const recent
        = TARN_ASSERT_OK(activity_service::list_recent_activities_query(WithProjects::Yes, lookup, m_fixture.context));
    ASSERT_EQ(recent.size(), 2U);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0], (std::vector<std::string> { without_project.string(), with_project.string() }));
    EXPECT_FALSE(recent[0].project.has_value());
    ASSERT_TRUE(recent[1].project.has_value());
    EXPECT_EQ(recent[1].project->name, "Notes");

    // The return type has to be spelled out, or the lambda would return a bare Error instead of a
    // Result.
    auto const failing
        = [](std::vector<std::string> const&) -> tarn_core::Result<std::vector<vela_engine::model::project::Project>> {
        return tarn_core::error::Error("no such table: project");
    };
    auto const failed = activity_service::list_recent_activities_query(WithProjects::Yes, failing, m_fixture.context);
    // A failing lookup fails the whole query with its own message, rather than giving a list
    // without projects.
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "no such table: project");
}

} // namespace
