/*
 * Checks that a user has at most one rating row per local calendar day and that repeated calls
 * update that row instead of adding another. Each call takes the date from the fixture's clock and
 * the process time zone, looks for the row and then inserts or updates, so a test has to set zone
 * and clock before it calls. The later tests cover refused data, parallel callers, and the whole
 * path from creating a task to the user and rating rows.
 */
#include <vela_engine/service/rating.hpp>
#include <vela_engine/service/task.hpp>
#include <vela_engine/service/user_stats_update.hpp>

#include <support/tracking.hpp>

#include <string>
#include <thread>
#include <vector>

namespace {

using tarn_core::json::Map;
using tarn_core::json::MapEntry;
using test_support::ScopedTimeZone;
using vela_engine::testing::TrackingFixture;
namespace rating = vela_engine::service::rating;

constexpr std::int64_t january_16 = 1767225600 + 15 * 86400; // 2026-01-16 00:00:00 UTC

class DailyRating : public TrackingFixture {
protected:
    // Sorted by date, so index 0 is the earliest day whatever order the rows were written in.
    std::vector<Map> rating_rows()
    {
        return rows("SELECT rating_date, num_tasks, total_points, version, created_at, updated_at FROM rating ORDER BY "
                    "rating_date");
    }
};

TEST_F(DailyRating, InsertsThenUpdatesTheRowOfTheDay)
{
    // Fixes the time zone, because the expected date and SQL text below would otherwise depend on
    // the machine that runs the test.
    ScopedTimeZone const zone("UTC0");
    set_time(january_16 + 3600);
    // The unknown key "colour" is ignored on insert as long as known counters come with it.
    ASSERT_FALSE(rating::upsert_daily_rating(context, user_id,
        Map({ MapEntry { "num_tasks", 2 }, MapEntry { "total_points", 5 }, MapEntry { "colour", "red" } }))
                     .is_error());
    set_time(january_16 + 7200);
    database.take_statements();
    // The second call, an hour later, finds the row and changes total_points alone. The version of
    // 30 in the map must not reach the row, which counts its own updates.
    ASSERT_FALSE(rating::upsert_daily_rating(context, user_id,
        Map({ MapEntry { "total_points", 9 }, MapEntry { "colour", "blue" }, MapEntry { "version", 30 } }))
                     .is_error());
    auto const day = "(`rating`.`user_id` = '" + user_id.to_string() + "' AND `rating`.`rating_date` = '2026-01-16')";
    // This probe decides between insert and update. It looks for user and date together, the pair
    // that identifies a row.
    EXPECT_EQ(statements("SELECT 1").at(0), "SELECT 1 FROM `rating` AS `rating` WHERE " + day + " LIMIT 1;");
    database.take_statements();
    ASSERT_FALSE(rating::upsert_daily_rating(context, user_id, Map({ MapEntry { "num_tasks", 3 } })).is_error());
    EXPECT_EQ(statements("UPDATE").at(0),
        "UPDATE `rating` AS `rating` SET `version` = 1 + `version`, `num_tasks` = 3, `updated_at` = '2026-01-16 "
        "02:00:00.000000' WHERE id IN (SELECT id FROM `rating` AS `rating` WHERE "
            + day + "  LIMIT 1);");

    auto const stored = rating_rows();
    ASSERT_EQ(stored.size(), 1U);
    // The row combines all three calls: num_tasks 3 from the last, total_points 9 from the second,
    // and created_at from the first at 01:00. One insert at version 0 and two updates make version
    // 2.
    EXPECT_EQ(text_of(stored[0], "num_tasks"), "3");
    EXPECT_EQ(text_of(stored[0], "total_points"), "9");
    EXPECT_EQ(text_of(stored[0], "version"), "2");
    EXPECT_EQ(text_of(stored[0], "created_at"), "2026-01-16 01:00:00.000000 +0000");
    EXPECT_EQ(text_of(stored[0], "updated_at"), "2026-01-16 02:00:00.000000 +0000");

    // An empty map on a day with a row moves only the stamp and the version.
    ASSERT_FALSE(rating::upsert_daily_rating(context, user_id, Map()).is_error());
    EXPECT_EQ(text_of(rating_rows()[0], "version"), "3");
    EXPECT_EQ(text_of(rating_rows()[0], "num_tasks"), "3");
}

TEST_F(DailyRating, TheLocalDateChoosesTheRow)
{
    struct Case {
        char const* zone;
        std::int64_t moment;
        char const* date;
    };
    // The evening of 16 January in UTC is already the 17th in Japan and still the 16th in New York, also at 04:00 UTC
    // on the 17th.
    Case const cases[] = {
        { "UTC0", january_16 + 20 * 3600, "2026-01-16" },
        { "JST-9", january_16 + 20 * 3600, "2026-01-17" },
        { "EST5EDT,M3.2.0,M11.1.0", january_16 + 21 * 3600, "2026-01-16" },
        { "EST5EDT,M3.2.0,M11.1.0", january_16 + 86400 + 4 * 3600, "2026-01-16" },
    };
    // The rows are kept between rounds on purpose, so later cases meet the rows of earlier ones.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.date);
        ScopedTimeZone const zone(c.zone);
        set_time(c.moment);
        ASSERT_FALSE(rating::upsert_daily_rating(context, user_id, Map({ MapEntry { "num_tasks", 1 } })).is_error());
        EXPECT_EQ(
            text_of(rows("SELECT rating_date FROM rating ORDER BY updated_at DESC").at(0), "rating_date"), c.date);
    }
    auto const stored = rating_rows();
    // Four calls leave two rows. Three of them fell on the 16th, one insert and two updates, hence
    // version 2; the single call on the 17th only inserted, hence version 0.
    ASSERT_EQ(stored.size(), 2U);
    EXPECT_EQ(text_of(stored[0], "version"), "2");
    EXPECT_EQ(text_of(stored[1], "version"), "0");
}

TEST_F(DailyRating, ANewDayRefusesBadCounters)
{
    // Without a row for the day, an empty map has no counters to insert and is refused. On a day
    // that already has a row, the same map is accepted.
    auto const empty = rating::upsert_daily_rating(context, user_id, Map());
    ASSERT_TRUE(empty.is_error());
    EXPECT_EQ(empty.error().message(), "invalid rating data");
    // Neither the nil id nor an unused one belongs to a user, so the insert fails even though the
    // counters are good.
    for (auto const& unknown :
        { tarn_core::uuid::Uuid(), tarn_core::uuid::Uuid::parse("0190a0a0-0000-7000-8000-000000000005").value() }) {
        auto const result = rating::upsert_daily_rating(context, unknown, Map({ MapEntry { "num_tasks", 1 } }));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "constraints check failed");
    }
    EXPECT_TRUE(rating_rows().empty());
}

TEST_F(DailyRating, ConcurrentCallsLeaveOneRowPerDay)
{
    constexpr int callers = 8;
    {
        // The inner block matters: leaving it destroys the jthreads, which joins them, so the rows
        // are read only after all the calls have ended.
        std::vector<std::jthread> threads;
        for (int index = 0; index < callers; ++index)
            threads.emplace_back([this, index] {
                // Each caller writes a different num_tasks. Which one comes last is open, so the
                // test does not check that value.
                EXPECT_FALSE(
                    rating::upsert_daily_rating(context, user_id, Map({ MapEntry { "num_tasks", index } })).is_error());
            });
    }
    auto const stored = rating_rows();
    ASSERT_EQ(stored.size(), 1U);
    // Exactly one caller may insert, at version 0, and the other seven must update, which gives 7.
    // A lower version would mean a lost update, and a second row would mean that two callers both
    // found the day empty.
    EXPECT_EQ(text_of(stored[0], "version"), std::to_string(callers - 1));
}

TEST_F(DailyRating, TaskCreationReachesTheUserAndTheRatingThroughTheAccountServices)
{
    // Uses the real statistics callback instead of recorder(), so one inserted task must reach
    // both the user row and the day's rating.
    auto const update_user_stats = vela_engine::service::account_stats_update();
    ASSERT_FALSE(vela_engine::service::task::insert_task(context, update_user_stats, user_id,
        Map({ MapEntry { "project_id", project_id.to_string() }, MapEntry { "file_path", "/work/a.vela" },
            MapEntry { "start_date", "2026-01-01" }, MapEntry { "end_date", "2026-02-01" },
            MapEntry { "estimated_manhours", 6 } }))
                     .is_error());
    auto const user = rows("SELECT num_tasks, estimated_manhours FROM user").at(0);
    EXPECT_EQ(text_of(user, "num_tasks"), "1");
    EXPECT_EQ(text_of(user, "estimated_manhours"), "6");
    auto const stored = rows("SELECT num_tasks, estimated_manhours, user_id FROM rating");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(text_of(stored[0], "num_tasks"), "1");
    EXPECT_EQ(text_of(stored[0], "estimated_manhours"), "6");
    EXPECT_EQ(text_of(stored[0], "user_id"), user_id.to_string());
}

} // namespace
