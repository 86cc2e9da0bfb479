#include <vela_engine/service/period.hpp>
#include <vela_engine/service/task.hpp>

#include <support/tracking.hpp>

#include <string>

namespace {

using tarn_core::datetime::DateTime;
using tarn_core::datetime::format_datetime_micros;
using tarn_core::json::Map;
using tarn_core::json::MapEntry;
using test_support::ScopedTimeZone;
using vela_engine::testing::TrackingFixture;
namespace service = vela_engine::service;

// Unix seconds of a UTC clock time.
std::int64_t utc(int year, int month, int day, int hour = 0)
{
    std::tm time {};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    return static_cast<std::int64_t>(timegm(&time));
}

TEST(PeriodStarts, LocalMidnightsOfMonthQuarterAndYear)
{
    struct Case {
        char const* zone;
        std::int64_t moment;
        char const* month;
        char const* quarter;
        char const* year;
    };
    Case const cases[] = {
        { "UTC0", utc(2026, 3, 15, 12), "2026-03-01 00:00:00.000000", "2026-01-01 00:00:00.000000",
            "2026-01-01 00:00:00.000000" },
        { "UTC0", utc(2026, 4, 1), "2026-04-01 00:00:00.000000", "2026-04-01 00:00:00.000000",
            "2026-01-01 00:00:00.000000" },
        { "UTC0", utc(2026, 12, 31, 23), "2026-12-01 00:00:00.000000", "2026-10-01 00:00:00.000000",
            "2026-01-01 00:00:00.000000" },
        // 15:30 UTC on 31 March is already 1 April in Japan: the second quarter there.
        { "JST-9", utc(2026, 3, 31, 15) + 1800, "2026-03-31 15:00:00.000000", "2026-03-31 15:00:00.000000",
            "2025-12-31 15:00:00.000000" },
        // New York in summer time: the month starts at 04:00 UTC, the year (winter time) at 05:00 UTC.
        { "EST5EDT,M3.2.0,M11.1.0", utc(2026, 7, 10, 12), "2026-07-01 04:00:00.000000", "2026-07-01 04:00:00.000000",
            "2026-01-01 05:00:00.000000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.moment));
        ScopedTimeZone const zone(c.zone);
        auto const moment = DateTime::from_unix(c.moment, 0);
        EXPECT_EQ(format_datetime_micros(service::start_of_month(moment)), c.month);
        EXPECT_EQ(format_datetime_micros(service::start_of_quarter(moment)), c.quarter);
        EXPECT_EQ(format_datetime_micros(service::start_of_year(moment)), c.year);
    }
}

class PeriodPoints : public TrackingFixture {
protected:
    // An archived task of the manager with `points` final points, last updated at `updated_at`.
    void archived_task(std::uint32_t points, std::string const& updated_at)
    {
        ASSERT_FALSE(service::task::insert_task(context, recorder(), user_id,
            Map({ MapEntry { "project_id", project_id.to_string() }, MapEntry { "file_path", "/work/a.vela" },
                MapEntry { "start_date", "2026-01-01" }, MapEntry { "end_date", "2026-02-01" },
                MapEntry { "name", updated_at } }))
                         .is_error());
        database.execute("UPDATE task SET status = 'Archived', final_points = " + std::to_string(points)
            + ", updated_at = '" + updated_at + "' WHERE name = '" + updated_at + "'");
    }
};

TEST_F(PeriodPoints, SumsFromEachPeriodStart)
{
    ScopedTimeZone const zone("JST-9");
    // Now: 10 May 2026, 12:00 in Japan. The month starts at 2026-04-30 15:00 UTC.
    set_time(utc(2026, 5, 10, 3));
    archived_task(1, "2026-04-30 15:00:00.000000"); // exactly the month's start
    archived_task(2, "2026-04-30 14:59:59.999999"); // a microsecond before: the quarter only
    archived_task(4, "2026-03-31 14:59:59.999999"); // first quarter: the year only
    archived_task(8, "2025-12-31 14:59:59.999999"); // last year: none
    auto const points = TARN_ASSERT_OK(service::task::compute_period_points(context, user_id));
    EXPECT_EQ(points,
        Map({ MapEntry { "monthly_points", 1 }, MapEntry { "quarterly_points", 3 }, MapEntry { "yearly_points", 7 } }));

    auto const nobody = TARN_ASSERT_OK(service::task::compute_period_points(context, tarn_core::uuid::Uuid()));
    EXPECT_EQ(nobody,
        Map({ MapEntry { "monthly_points", nullptr }, MapEntry { "quarterly_points", nullptr },
            MapEntry { "yearly_points", nullptr } }));
}

} // namespace
