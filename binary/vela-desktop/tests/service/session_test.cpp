/*
 * Checks how a running session is written to the database and how its usage is added up. A test
 * makes a timer reading, passes it to record_session one or more times and reads the rows back
 * with plain SQL: the first call for a session id inserts a row, and later calls update it. Chat
 * runs saved in between supply the tokens and execution times that an update sums into the session
 * and the local user. The last tests cover the sums over sessions and the device identifier.
 */
#include "vela_engine/service/session.hpp"

#include <vela_engine/model/session.hpp>
#include <vela_engine/model/user.hpp>
#include <vela_engine/service/record.hpp>
#include <vela_engine/service/user.hpp>

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>

#include <gtest/gtest.h>
#include <support/service_context.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

namespace {

using tarn_core::uuid::Uuid;
using vela_engine::service::session::TimerReading;
using vela_engine::testing::ServiceFixture;
namespace session_service = vela_engine::service::session;

// Holds one session row as read back by session_rows. The fields are filled by position, so their
// order must follow the column list of that SELECT.
struct SessionRow {
    std::string status;
    std::string device_id;
    std::string start_time;
    std::string end_time;
    std::string created_at;
    std::int64_t usage_duration;
    std::int64_t input_tokens;
    std::int64_t total_tokens;
    std::int64_t execution_count;
    double total_execution_time;
    std::int64_t version;
};

std::vector<SessionRow> session_rows(ServiceFixture& fixture)
{
    std::vector<SessionRow> rows;
    // Sorting by created_at puts the session recorded first at index 0, which the tests with two
    // sessions rely on.
    for (auto const& row : fixture.database.fetch(
             "SELECT status, device_id, start_time, end_time, created_at, usage_duration, input_tokens, total_tokens, "
             "execution_count, total_execution_time, version FROM session ORDER BY created_at;")) {
        rows.push_back({ row.value(0).as_text(), row.value(1).as_text(), row.value(2).as_text(), row.value(3).as_text(),
            row.value(4).as_text(), row.value(5).as_integer(), row.value(6).as_integer(), row.value(7).as_integer(),
            row.value(8).as_integer(), row.value(9).as_real(), row.value(10).as_integer() });
    }
    return rows;
}

// Gives a running timer with a new session id and no usage yet. Its start, 1767200000 seconds
// after the epoch, is 2025-12-31 16:53:20 UTC, which is earlier than the clock's first reading, so
// start_time and end_time can be told apart.
TimerReading new_timer()
{
    return { Uuid::now_v7(), tarn_core::datetime::DateTime(1767200000, 0, 0), std::chrono::nanoseconds(0), false };
}

// Stores one finished chat cell under the session: a run of 250 ms with the given token total.
// Each call uses a new notebook and cell id, so two calls count as two executions.
void save_chat_run(ServiceFixture& fixture, Uuid session, int total_tokens, std::string answer)
{
    vela_notebook::notebook::Notebook notebook;
    auto const cell_id = Uuid::now_v7();
    vela_notebook::cell::ChatInput input;
    input.prompt = "question";
    // The cell goes in first because the output is then attached to it by its id.
    notebook.add_cell(cell_id, vela_notebook::cell::Cell { vela_notebook::cell::CellInput(input), 0 });
    vela_notebook::cell::Output output;
    output.data = vela_notebook::value::Value(std::move(answer));
    output.execution_time = std::chrono::milliseconds(250);
    output.extra.insert("total_tokens", total_tokens);
    notebook.set_output(cell_id, std::move(output));
    TARN_ASSERT_OK(vela_engine::service::record::save_cell_record(session, cell_id, notebook, fixture.context));
}

TEST(RecordSession, FirstCallInsertsTheRowAndLaterCallsUpdateIt)
{
    ServiceFixture fixture;
    auto timer = new_timer();
    TARN_ASSERT_OK(session_service::record_session("device-1", timer, fixture.context));
    auto rows = session_rows(fixture);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].status, "Active");
    EXPECT_EQ(rows[0].device_id, "device-1");
    EXPECT_EQ(rows[0].start_time, "2025-12-31 16:53:20.000000");
    EXPECT_EQ(rows[0].end_time, "2026-01-01 00:00:00.000000"); // the clock's first reading
    EXPECT_EQ(rows[0].usage_duration, 0);
    EXPECT_EQ(rows[0].total_tokens, 0);
    EXPECT_EQ(rows[0].version, 0);

    // Without records the five counters are left as they are.
    struct Step {
        std::string_view name;
        std::chrono::nanoseconds usage;
        bool paused;
        std::string_view status;
        std::int64_t seconds;
    };
    // Usage is a running total, not an increment: the second step repeats 59.9 s and the stored
    // value stays at 59. Fractions are cut off, as rounding would give 60. The paused flag alone
    // decides between "Inactive" and "Active".
    Step const steps[] = {
        { "focus lost after 59.9 s", std::chrono::milliseconds(59900), true, "Inactive", 59 },
        { "focus regained", std::chrono::milliseconds(59900), false, "Active", 59 },
        { "closed after 2 min", std::chrono::milliseconds(120000), true, "Inactive", 120 },
    };
    std::int64_t version = 0;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        timer.usage_duration = step.usage;
        timer.paused = step.paused;
        TARN_ASSERT_OK(session_service::record_session("device-1", timer, fixture.context));
        rows = session_rows(fixture);
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].status, step.status);
        EXPECT_EQ(rows[0].usage_duration, step.seconds);
        EXPECT_EQ(rows[0].execution_count, 0);
        // Each update adds exactly one, so the three steps expect versions 1, 2 and 3 after the
        // insert's 0.
        EXPECT_EQ(rows[0].version, ++version);
        // The timestamps are compared as text, which follows time order because their format has a
        // fixed width.
        EXPECT_GT(rows[0].end_time, rows[0].created_at);
    }
}

TEST(RecordSession, UpdateSumsTheSessionsRecordsAndTwoRunsGiveTwoRows)
{
    ServiceFixture fixture;
    auto first = new_timer();
    TARN_ASSERT_OK(session_service::record_session("device-1", first, fixture.context));
    save_chat_run(fixture, first.session_id, 5, "one");
    save_chat_run(fixture, first.session_id, 7, "two");
    auto second = new_timer();
    // This run is saved before its session has a row. Its 100 tokens must not reach the first
    // session, whose sum is 5 + 7 = 12.
    save_chat_run(fixture, second.session_id, 100, "elsewhere");
    TARN_ASSERT_OK(session_service::record_session("device-1", first, fixture.context));
    // This is the first call for the second session, so it inserts a row and does not sum the run
    // already stored for it.
    TARN_ASSERT_OK(session_service::record_session("device-1", second, fixture.context));

    auto const rows = session_rows(fixture);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].total_tokens, 12);
    EXPECT_EQ(rows[0].execution_count, 2);
    EXPECT_DOUBLE_EQ(rows[0].total_execution_time, 0.5);
    EXPECT_EQ(rows[1].total_tokens, 0) << "an inserted row starts at zero";
}

TEST(RecordSession, RefreshesOnlyTheLatestActiveLocalUser)
{
    ServiceFixture fixture;
    auto const& users = fixture.database.tables().user();
    auto make_user = [&](std::string device, std::string status) {
        auto user = vela_engine::model::user::User::create();
        user.device_id = std::move(device);
        user.status = std::move(status);
        // Clock times make the creation order of the users certain. The inactive user and the one
        // on the other device are created after the expected one, so choosing simply the newest
        // user would fail.
        user.created_at = fixture.clock();
        EXPECT_FALSE(tarn_orm::schema::insert(users, user.serialize()).is_error());
        return user.id;
    };
    auto const older = make_user("device-1", "Active");
    auto const latest = make_user("device-1", "Active");
    auto const inactive = make_user("device-1", "Inactive");
    auto const other_device = make_user("device-2", "Active");

    auto timer = new_timer();
    timer.usage_duration = std::chrono::seconds(30);
    TARN_ASSERT_OK(session_service::record_session("device-1", timer, fixture.context));
    save_chat_run(fixture, timer.session_id, 9, "answer");
    // The second call picks up the 9 tokens saved since the first. The user's usage is replaced by
    // the sum over sessions, not added to, so it stays at 30 rather than 60, while the version
    // rises once per call to 2.
    TARN_ASSERT_OK(session_service::record_session("device-1", timer, fixture.context));

    struct Expected {
        Uuid id;
        std::string_view name;
        std::int64_t usage_duration;
        std::int64_t total_tokens;
        std::int64_t version;
    };
    Expected const expected[] = {
        { older, "older active user", 0, 0, 0 },
        { latest, "latest active user", 30, 9, 2 },
        { inactive, "inactive user", 0, 0, 0 },
        { other_device, "other device", 0, 0, 0 },
    };
    for (auto const& e : expected) {
        SCOPED_TRACE(e.name);
        auto const rows = fixture.database.fetch(
            "SELECT usage_duration, total_tokens, version FROM user WHERE id = '" + e.id.to_string() + "';");
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].value(0).as_integer(), e.usage_duration);
        EXPECT_EQ(rows[0].value(1).as_integer(), e.total_tokens);
        EXPECT_EQ(rows[0].value(2).as_integer(), e.version);
    }
}

TEST(RecordSession, WithoutLocalUserTheCallStillSucceeds)
{
    ServiceFixture fixture;
    auto const timer = new_timer();
    // No user exists here and the device id is empty; the session row must be written all the
    // same.
    TARN_ASSERT_OK(session_service::record_session("", timer, fixture.context));
    auto const rows = session_rows(fixture);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].device_id, "");
}

TEST(RecordSession, ChangedDeviceIdentifierFailsOnTheTakenId)
{
    ServiceFixture fixture;
    auto const timer = new_timer();
    TARN_ASSERT_OK(session_service::record_session("device-1", timer, fixture.context));
    // The same session id under another device is an error and leaves the stored row alone, so a
    // caller must keep one device id for the whole life of a timer.
    auto const refused = session_service::record_session("device-2", timer, fixture.context);
    ASSERT_TRUE(refused.is_error());
    auto const rows = session_rows(fixture);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].device_id, "device-1");
}

TEST(SumSessionUsage, NoSessionsGiveNoSums)
{
    ServiceFixture fixture;
    auto const none = TARN_ASSERT_OK(session_service::sum_session_usage(fixture.context));
    // With no sessions the call succeeds and gives a map that is present but empty, so callers
    // must not count on finding a sum in it.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    auto timer = new_timer();
    timer.usage_duration = std::chrono::seconds(10);
    TARN_ASSERT_OK(session_service::record_session("d", timer, fixture.context));
    auto other = new_timer();
    other.usage_duration = std::chrono::seconds(5);
    TARN_ASSERT_OK(session_service::record_session("d", other, fixture.context));
    auto const sums = TARN_ASSERT_OK(session_service::sum_session_usage(fixture.context));
    ASSERT_TRUE(sums.has_value());
    // The two sessions add up to 10 + 5 = 15 seconds.
    EXPECT_EQ(sums->find("usage_duration")->as_number().text(), "15");
    EXPECT_EQ(sums->size(), 6U);
}

TEST(DeviceIdentifier, IsTheDerivedMachineIdentifier)
{
    auto const& id = session_service::device_identifier();
    // Equal addresses show that both calls return the same stored object rather than a new string
    // each time.
    EXPECT_EQ(&id, &session_service::device_identifier());
    if (id.empty())
        GTEST_SKIP() << "this system has no machine id";
    EXPECT_EQ(id.size(), 64U);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The system's own machine id never leaves the machine as the identifier.
    auto const machine_file = test_support::read_file("/etc/machine-id");
    // Only the first line is compared. Without a newline find gives npos, and substr then keeps
    // the whole text.
    auto const machine_id = machine_file.substr(0, machine_file.find('\n'));
    // An empty search text would be found at position 0 and fail the check, so "-" stands in; it
    // cannot occur in a string of hex digits.
    EXPECT_EQ(id.find(machine_id.empty() ? std::string("-") : machine_id), std::string::npos);
}

} // namespace
