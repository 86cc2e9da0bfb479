/*
 * Tests of the local user service: finding or creating the user of a device, writing counters to
 * the user row, and copying session sums into it. Each test builds its own ServiceFixture and
 * obtains a user through ensure_local_user or insert_user before it checks a stored row. Counter
 * updates take a callback for the rating write, so a test can compare the row read back by
 * stored_user with the counters handed on. Session seconds enter through record_session_usage,
 * which has to run before the update or refresh that should pick them up.
 */
#include "vela_engine/service/user.hpp"

#include <vela_engine/model/user.hpp>
#include <vela_engine/model/values.hpp>
#include <vela_engine/service/session.hpp>

#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>

#include <gtest/gtest.h>
#include <support/service_context.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_core::json::Map;
using tarn_core::json::Value;
using tarn_core::uuid::Uuid;
using vela_engine::model::user::User;
using vela_engine::testing::ServiceFixture;
namespace user_service = vela_engine::service::user;

// Stands in for the daily rating upsert: records every call and answers with `answer`.
struct RecordingRatings {
    struct Call {
        Uuid user_id;
        Map counters;
    };
    std::vector<Call> calls;
    tarn_core::Result<void> answer {};

    // The callback captures this object by pointer, so the recorder must outlive it and stay in
    // place. Changing `answer` between updates changes what the next call returns.
    user_service::DailyRatingUpsert upsert()
    {
        return
            [this](vela_engine::service::Context const&, Uuid const& user_id, Map counters) -> tarn_core::Result<void> {
                // Recorded before the answer is returned, so a call that is answered with an error
                // is counted too.
                calls.push_back({ user_id, std::move(counters) });
                return answer;
            };
    }
};

// Reads through the model's own row decoder, so a stored value that cannot be decoded fails the
// test here. A missing row is also a failure, but the caller then goes on with a default User,
// because gtest's fatal assertions cannot be used in a function that returns a value.
User stored_user(ServiceFixture& fixture, Uuid id)
{
    tarn_orm::query::Query query;
    query.filters.insert_or_assign("id", id.to_string());
    auto found = vela_engine::testing::value_or_fail(
        tarn_orm::schema::find<User>(fixture.database.tables().user(), query, &User::decode_row));
    EXPECT_TRUE(found.has_value());
    return found.value_or(User());
}

// Writes the row directly, without the service, so a test can set up states such as two users of
// one device or an inactive one. The returned id comes from User::create and is returned even when
// the insert failed.
Uuid insert_user(ServiceFixture& fixture, std::string device, std::string status)
{
    auto user = User::create();
    user.device_id = std::move(device);
    user.status = std::move(status);
    user.created_at = fixture.clock();
    auto const result = tarn_orm::schema::insert(fixture.database.tables().user(), user.serialize());
    EXPECT_FALSE(result.is_error());
    return user.id;
}

// Every call makes a fresh id, so repeated calls count as separate sessions whose seconds add up.
// The session is recorded with "no-user", yet the tests expect its seconds in the row of the user
// of "device-1".
void record_session_usage(ServiceFixture& fixture, std::int64_t seconds)
{
    vela_engine::service::session::TimerReading timer { Uuid::now_v7(), fixture.clock(), std::chrono::seconds(seconds),
        false };
    TARN_ASSERT_OK(vela_engine::service::session::record_session("no-user", timer, fixture.context));
}

// Compares numbers by their text, so "8" and "8.0" would differ. A missing key and a value of
// another type give different texts, which shows in the failure message which of them happened.
std::string text_of(Map const& map, std::string_view key)
{
    auto const* value = map.find(key);
    if (value == nullptr)
        return "(absent)";
    return value->is_number() ? std::string(value->as_number().text()) : "(not a number)";
}

TEST(EnsureLocalUser, CreatesTheUserOnceAndFindsItAfterwards)
{
    ServiceFixture fixture;
    auto const created = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    EXPECT_EQ(created.status, "Active");
    EXPECT_EQ(created.gender, "Unkown");
    EXPECT_EQ(created.scenarios, std::vector<std::string> { "Learning" });
    EXPECT_EQ(created.birthdate, vela_engine::model::local_date(created.created_at));
    EXPECT_EQ(created.access_key_id.size(), 20U);
    EXPECT_EQ(created.num_tasks, 0U);
    EXPECT_EQ(created.usage_duration, 0U);

    auto const found = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    EXPECT_EQ(found.id, created.id);
    // Counts with plain SQL: a second creation would show up as a second row, even if the call had
    // returned the first user.
    auto const rows = fixture.database.fetch("SELECT device_id, access_key_id FROM user;");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].value(0).as_text(), "device-1");
    EXPECT_EQ(rows[0].value(1).as_text(), created.access_key_id);
}

TEST(EnsureLocalUser, LatestActiveUserOfTheDeviceIsReturned)
{
    ServiceFixture fixture;
    // The expected user sits between two others: an older one of the same device and a newer one
    // of another device. A lookup that ignored either the order or the device could return the
    // wrong one.
    insert_user(fixture, "device-1", "Active");
    auto const latest = insert_user(fixture, "device-1", "Active");
    insert_user(fixture, "device-2", "Active");
    auto const found = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    EXPECT_EQ(found.id, latest);
}

TEST(EnsureLocalUser, InactiveUserOfTheDeviceBlocksTheCreation)
{
    ServiceFixture fixture;
    insert_user(fixture, "device-1", "Inactive");
    // The second attempt shows that a refused creation changes nothing: it fails in the same way,
    // and the row count below is still one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        auto const refused = user_service::ensure_local_user("device-1", fixture.context);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().message(), "constraints check failed");
    }
    EXPECT_EQ(fixture.database.fetch("SELECT id FROM user;").size(), 1U);
}

TEST(EnsureLocalUser, EmptyDeviceIdentifierIsAnOrdinaryIdentifier)
{
    ServiceFixture fixture;
    auto const created = TARN_ASSERT_OK(user_service::ensure_local_user("", fixture.context));
    auto const found = TARN_ASSERT_OK(user_service::ensure_local_user("", fixture.context));
    EXPECT_EQ(found.id, created.id);
}

TEST(UpdateUserStats, WritesTheCallersCountersAndHandsTheRowToTheRating)
{
    ServiceFixture fixture;
    auto const user = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    RecordingRatings ratings;
    Map counters;
    counters.insert_or_assign("num_projects", 3);
    counters.insert_or_assign("num_tasks", 8);
    counters.insert_or_assign("monthly_points", 40);
    counters.insert_or_assign("total_points", 90);
    counters.insert_or_assign("num_archived_tasks", 5); // no statistics column
    // This must not reach the row. If it did, the stored time would be earlier than the user's
    // previous one and the updated_at check below would fail.
    counters.insert_or_assign("updated_at", "1999-01-01 00:00:00.000000");
    counters.insert_or_assign("input_tokens", 77); // no session yet: the caller's value stays
    TARN_ASSERT_OK(user_service::update_user_stats(user.id, counters, ratings.upsert(), fixture.context));

    auto const stored = stored_user(fixture, user.id);
    EXPECT_EQ(stored.num_projects, 3U);
    EXPECT_EQ(stored.num_tasks, 8U);
    EXPECT_EQ(stored.monthly_points, 40U);
    EXPECT_EQ(stored.input_tokens, 77U);
    EXPECT_EQ(stored.version, 1U);
    EXPECT_GT(stored.updated_at, user.updated_at);

    ASSERT_EQ(ratings.calls.size(), 1U);
    EXPECT_EQ(ratings.calls[0].user_id, user.id);
    auto const& rating = ratings.calls[0].counters;
    // The rating gets more than the caller passed: total_execution_time was never given and still
    // arrives as "0". The points per period are left out, although monthly_points was written to
    // the row.
    EXPECT_EQ(rating.size(), 13U);
    EXPECT_EQ(text_of(rating, "num_tasks"), "8");
    EXPECT_EQ(text_of(rating, "total_points"), "90");
    EXPECT_EQ(text_of(rating, "input_tokens"), "77");
    EXPECT_EQ(text_of(rating, "total_execution_time"), "0");
    EXPECT_FALSE(rating.contains("monthly_points"));
    EXPECT_FALSE(rating.contains("quarterly_points"));
    EXPECT_FALSE(rating.contains("yearly_points"));
}

TEST(UpdateUserStats, SessionSumsReplaceTheCallersUsageCounters)
{
    ServiceFixture fixture;
    auto const user = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    record_session_usage(fixture, 40);
    record_session_usage(fixture, 2);
    RecordingRatings ratings;
    Map counters;
    // The sessions sum to 40 + 2 = 42, which must win over this 5000 both in the row and in the
    // rating. num_tasks has no session sum, so the caller's 1 is kept.
    counters.insert_or_assign("usage_duration", 5000);
    counters.insert_or_assign("num_tasks", 1);
    TARN_ASSERT_OK(user_service::update_user_stats(user.id, counters, ratings.upsert(), fixture.context));
    auto const stored = stored_user(fixture, user.id);
    EXPECT_EQ(stored.usage_duration, 42U);
    EXPECT_EQ(stored.num_tasks, 1U);
    ASSERT_EQ(ratings.calls.size(), 1U);
    EXPECT_EQ(text_of(ratings.calls[0].counters, "usage_duration"), "42");

    // An empty map with sessions present changes only the session columns, the time stamp and the version.
    TARN_ASSERT_OK(user_service::update_user_stats(user.id, {}, ratings.upsert(), fixture.context));
    auto const again = stored_user(fixture, user.id);
    EXPECT_EQ(again.num_tasks, 1U);
    // Still 42 and not 84: the sums are set anew on every update, not added to what the row holds.
    EXPECT_EQ(again.usage_duration, 42U);
    EXPECT_EQ(again.version, stored.version + 1);
    ASSERT_EQ(ratings.calls.size(), 2U);
}

TEST(UpdateUserStats, CountersAreFittedSoTheRowStaysReadable)
{
    // `stored` is the text that plain SQL returns for the column, so the check doesn't depend on
    // the row decoder.
    struct Case {
        std::string_view name;
        std::string_view column;
        Value value;
        std::string_view stored;
    };
    // Values out of range are moved to the nearest bound: 5000000000 becomes 2147483647 (2^31 -
    // 1), -4 becomes 0, and the largest unsigned 64-bit value becomes 2^63 - 1. A fraction is cut
    // off, so 12.75 gives 12, while the time column keeps a real number and shows "0.0".
    Case const cases[] = {
        { "above the 32-bit range", "num_tasks", Value(5000000000LL), "2147483647" },
        { "negative count", "num_projects", Value(-4), "0" },
        { "fraction", "total_points", Value(12.75), "12" },
        { "huge float", "actual_manhours", Value(1e300), "2147483647" },
        { "64-bit counter above its range", "input_tokens", Value(std::uint64_t { 18446744073709551615ULL }),
            "9223372036854775807" },
        { "negative time", "total_execution_time", Value(-3.5), "0.0" },
    };
    ServiceFixture fixture;
    auto const user = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    RecordingRatings ratings;
    // All cases update the same row, and each one uses a different column, so the num_tasks value
    // of the first case is still there for the check after the loop.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TARN_ASSERT_OK(user_service::update_user_stats(
            user.id, Map::from_entry(c.column, c.value), ratings.upsert(), fixture.context));
        auto const rows = fixture.database.fetch("SELECT " + std::string(c.column) + " FROM user;");
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].value(0).as_text(), c.stored);
        EXPECT_EQ(stored_user(fixture, user.id).id, user.id); // the row still decodes
    }
    // A value that is not a number leaves the column as it was.
    TARN_ASSERT_OK(user_service::update_user_stats(
        user.id, Map::from_entry("num_tasks", "many"), ratings.upsert(), fixture.context));
    EXPECT_EQ(stored_user(fixture, user.id).num_tasks, 2147483647U);
}

TEST(UpdateUserStats, UnknownUserWritesNoRatingAndRatingFailuresAreReturned)
{
    ServiceFixture fixture;
    auto const user = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    RecordingRatings ratings;
    // An id without a row is not an error: the call succeeds, the rating callback isn't run, and
    // the existing user keeps version 0.
    TARN_ASSERT_OK(user_service::update_user_stats(Uuid::now_v7(), {}, ratings.upsert(), fixture.context));
    EXPECT_TRUE(ratings.calls.empty());
    EXPECT_EQ(stored_user(fixture, user.id).version, 0U);

    // Nothing to write and no session: the update still stamps the row.
    TARN_ASSERT_OK(user_service::update_user_stats(user.id, {}, ratings.upsert(), fixture.context));
    auto const stamped = stored_user(fixture, user.id);
    EXPECT_EQ(stamped.version, 1U);
    EXPECT_GT(stamped.updated_at, user.updated_at);
    EXPECT_EQ(stamped.usage_duration, 0U);
    EXPECT_EQ(ratings.calls.size(), 1U);

    // From here on the callback fails, after the user row would have been changed to num_tasks 2
    // and version 2. The checks below expect 0 and 1, so the error has to undo the row's update as
    // well as reach the caller.
    ratings.answer = tarn_core::error::Error("invalid rating data");
    auto const failed
        = user_service::update_user_stats(user.id, Map::from_entry("num_tasks", 2), ratings.upsert(), fixture.context);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "invalid rating data");
    // The user row and its rating are written together or not at all.
    EXPECT_EQ(stored_user(fixture, user.id).num_tasks, 0U);
    EXPECT_EQ(stored_user(fixture, user.id).version, 1U);
}

TEST(RefreshUserUsage, CopiesTheSessionSumsIntoTheLocalUser)
{
    ServiceFixture fixture;
    auto const user = TARN_ASSERT_OK(user_service::ensure_local_user("device-1", fixture.context));
    TARN_ASSERT_OK(user_service::refresh_user_usage("device-1", fixture.context));
    // Taken after a refresh without sessions, which must succeed and leave the usage at 0. The
    // version check at the end compares with this state, so it holds whether or not that first
    // refresh wrote the row.
    auto const untouched = stored_user(fixture, user.id);
    EXPECT_EQ(untouched.usage_duration, 0U);
    record_session_usage(fixture, 61);
    TARN_ASSERT_OK(user_service::refresh_user_usage("device-1", fixture.context));
    auto const refreshed = stored_user(fixture, user.id);
    EXPECT_EQ(refreshed.usage_duration, 61U);
    EXPECT_GT(refreshed.version, untouched.version);
}

} // namespace
