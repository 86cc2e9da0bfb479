#include <tarn_core/schedule/cron_schedule.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <optional>
#include <string_view>

namespace {

using tarn_core::datetime::DateTime;
using tarn_core::schedule::CronSchedule;

constexpr std::int64_t ten_o_clock = 1735725600; // 2025-01-01 10:00:00 UTC, a Wednesday

TEST(CronSchedule, NextTimeStrictlyAfterTheGivenOne)
{
    struct Case {
        std::string_view expression;
        std::int64_t after;
        std::optional<std::int64_t> next;
    };
    Case const cases[] = {
        { "*/15 * * * *", ten_o_clock + 7 * 60 + 30, ten_o_clock + 15 * 60 },
        { "*/15 * * * *", ten_o_clock, ten_o_clock + 15 * 60 }, // strictly after
        { "30 * * * * *", ten_o_clock, ten_o_clock + 30 }, // six fields: seconds first
        { "0 0 12 * * MON-FRI", ten_o_clock, ten_o_clock + 2 * 3600 },
        { "0 0 0 1 JAN * 2026", ten_o_clock, 1767225600 }, // seven fields: a year
        { "0 0 30 2 *", ten_o_clock, std::nullopt }, // never
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expression);
        auto const schedule = TARN_ASSERT_OK(CronSchedule::parse_in(c.expression, platform::cron::Zone::utc()));
        auto const next = schedule.next_after(DateTime(c.after, 0, 0));
        ASSERT_EQ(next.has_value(), c.next.has_value());
        if (c.next) {
            EXPECT_EQ(next->unix_seconds(), *c.next);
        }
    }
}

TEST(CronSchedule, RefusesMalformedExpressions)
{
    auto const parsed = CronSchedule::parse("61 * * * *");
    ASSERT_TRUE(parsed.is_error());
    EXPECT_TRUE(parsed.error().message().starts_with("invalid cron expression `61 * * * *`: "))
        << parsed.error().message();
}

} // namespace
