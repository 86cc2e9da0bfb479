/*
 * Fills the activity log with rows and checks which session is rebuilt from them: a working
 * directory, local files and documents known by URL. `read_last_session` computes that record, and
 * `restore_last_session` stores it in a slot that accepts one record and keeps it. Restoring
 * reports success even when the log is empty, the database fails or the slot is taken, so these
 * tests look at the slot and the log events to tell the outcomes apart.
 */
#include <vela_engine/extension/session.hpp>
#include <vela_engine/model/activity.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/service_context.hpp>
#include <test_support/result.hpp>

#include <fstream>

namespace {

using vela_engine::extension::session::LastSession;
using vela_engine::extension::session::LastSessionSlot;
using vela_engine::model::activity::Activity;
using vela_engine::testing::ServiceFixture;
namespace session = vela_engine::extension::session;

// The columns that the tests vary; the other fields of an activity keep what `Activity::create()`
// gives them.
struct Row {
    std::string activity_type;
    std::string status;
    std::string working_dir;
    std::string file_path;
    std::string notebook_url;
    bool auxiliary;
    std::int64_t updated_at; // seconds after an arbitrary moment
};

class LastSessionTest : public ::testing::Test {
protected:
    // Puts a real file on disk, because a local path that does not exist is dropped from the
    // restored files. The temporary stream closes at the end of its statement, so the file is
    // complete on return.
    std::filesystem::path file(std::string const& name)
    {
        auto path = m_fixture.database.directory() / name;
        std::ofstream(path) << "x";
        return path;
    }

    void insert(std::vector<Row> const& rows)
    {
        for (auto const& row : rows) {
            auto activity = Activity::create();
            activity.activity_type = row.activity_type;
            activity.status = row.status;
            activity.working_dir = row.working_dir;
            activity.file_path = row.file_path;
            activity.notebook_url = row.notebook_url;
            activity.auxiliary = row.auxiliary;
            // The base is the same for every row, so the small offsets alone decide which row is
            // newer.
            activity.updated_at = tarn_core::datetime::DateTime(1767225600 + row.updated_at, 0, 0);
            TARN_ASSERT_OK(tarn_orm::schema::insert(m_fixture.database.tables().activity(), activity.serialize()));
        }
    }

    // gtest builds a new fixture object for each test, so each one starts with its own
    // `ServiceFixture`.
    ServiceFixture m_fixture;
};

TEST_F(LastSessionTest, AnEmptyLogGivesAnEmptySessionAndSetsTheSlot)
{
    LastSessionSlot slot;
    // A null slot means that nothing has been restored yet, which differs from a restored session
    // that is empty.
    EXPECT_EQ(slot.get(), nullptr);
    TARN_ASSERT_OK(session::restore_last_session(m_fixture.context, slot));
    ASSERT_NE(slot.get(), nullptr);
    EXPECT_EQ(*slot.get(), LastSession {});
}

TEST_F(LastSessionTest, KeepsOpenFilesAndDocumentsOfTheMainPanelInTheirOrder)
{
    auto const older = file("older.vela").generic_string();
    auto const newer = file("newer.vela").generic_string();
    auto const closed = file("closed.vela").generic_string();
    auto const side = file("side.vela").generic_string();
    // This path is never created, so it stands for a file deleted since the last session.
    auto const gone = (m_fixture.database.directory() / "deleted.vela").generic_string();
    // Rows are inserted out of time order, so the result must be sorted by `updated_at`. For the
    // directory, offset 9 is inactive and 5 beats 1, giving `/work/new`. For files, `older` (3)
    // comes before `newer` (7), while the closed, auxiliary and deleted ones drop out. For
    // documents, `a` (1) comes before `b` (8); `c` has no valid URL, `d` is closed and `e` is
    // auxiliary.
    insert({
        { "SetWorkingDir", "Active", "/work/old", "", "", false, 1 },
        { "SetWorkingDir", "Active", "/work/new", "", "", false, 5 },
        { "SetWorkingDir", "Inactive", "/work/newest-but-inactive", "", "", false, 9 },
        { "SetFileStatus", "Inactive", "", newer, "", false, 7 },
        { "SetFileStatus", "Active", "", older, "", false, 3 },
        { "SetFileStatus", "Closed", "", closed, "", false, 4 },
        { "SetFileStatus", "Active", "", side, "", true, 2 },
        { "SetFileStatus", "Active", "", gone, "", false, 6 },
        { "SetFileStatus", "Active", "", "/bucket/b.vela", "https://store.test/bucket/b.vela", false, 8 },
        { "SetFileStatus", "Inactive", "", "/bucket/a.vela", "https://store.test/bucket/a.vela", false, 1 },
        { "SetFileStatus", "Active", "", "/bucket/c.vela", "not a url", false, 2 },
        { "SetFileStatus", "Closed", "", "/bucket/d.vela", "https://store.test/bucket/d.vela", false, 3 },
        { "SetFileStatus", "Active", "", "/bucket/e.vela", "https://store.test/bucket/e.vela", true, 4 },
    });
    auto const restored = session::read_last_session(m_fixture.context);
    EXPECT_EQ(restored.working_dir, std::filesystem::path("/work/new"));
    EXPECT_EQ(restored.files, (std::vector<std::filesystem::path> { older, newer }));
    // Rows with a URL are listed by that URL and need no file on disk, unlike the local files
    // above.
    EXPECT_EQ(restored.documents,
        (std::vector<std::string> { "https://store.test/bucket/a.vela", "https://store.test/bucket/b.vela" }));
}

TEST_F(LastSessionTest, TheSlotKeepsTheFirstRecordAndLogsTheSecond)
{
    LastSessionSlot slot;
    ASSERT_TRUE(slot.set(LastSession { {}, {}, std::filesystem::path("/first") }));
    // The capture must exist before the restore, or the event it logs would be missed.
    tarn_core::trace::CaptureSink capture;
    insert({ { "SetWorkingDir", "Active", "/second", "", "", false, 1 } });
    TARN_ASSERT_OK(session::restore_last_session(m_fixture.context, slot));
    // The slot refuses `/second`, yet the call succeeds; the single event is the trace of the
    // refused record.
    EXPECT_EQ(slot.get()->working_dir, std::filesystem::path("/first"));
    auto const events = capture.events_of(session::session_target);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].field("message"), "fail to initialize the last session data");
}

TEST_F(LastSessionTest, AFailingDatabaseLeavesEachPartEmptyAndStillSucceeds)
{
    m_fixture.database.execute("CREATE TABLE activity (id TEXT PRIMARY KEY)");
    m_fixture.database.execute("DROP TABLE activity");
    // The view takes the table's name but has a single column, `broken`, so reading the activity
    // columns from it fails.
    m_fixture.database.execute("CREATE VIEW activity AS SELECT 1 AS broken");
    LastSessionSlot slot;
    TARN_ASSERT_OK(session::restore_last_session(m_fixture.context, slot));
    ASSERT_NE(slot.get(), nullptr);
    EXPECT_EQ(*slot.get(), LastSession {});
}

} // namespace
