/*
 * Checks the text helpers behind the tracking views: month arithmetic on dates, text area heights,
 * path separators and Markdown rendering. The date and height tests walk tables of cases, each
 * under a trace naming the failing one; the others compare fixed strings. No state is shared
 * between tests.
 */
#include "vela_engine/view/user/tracking.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_core/datetime/date.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tarn_core::datetime::Date;
using namespace vela_engine::view::user;

Date date(int year, unsigned month, unsigned day)
{
    // Unwraps the checked result, so callers must pass real calendar days.
    return Date::from_ymd(year, month, day).value();
}

TEST(TrackingText, AddsCalendarMonthsClampingTheDay)
{
    struct Case {
        Date from;
        int months;
        std::optional<Date> expected;
    };
    Case const cases[] = {
        { date(2025, 5, 31), -3, date(2025, 2, 28) },
        { date(2024, 5, 31), -3, date(2024, 2, 29) }, // leap year
        { date(2024, 2, 29), 12, date(2025, 2, 28) },
        { date(2025, 11, 30), 3, date(2026, 2, 28) }, // across the year
        { date(2025, 1, 15), -13, date(2023, 12, 15) },
        { date(9999, 11, 1), 3, std::nullopt }, // past the representable years
        { date(1, 2, 1), -3, std::nullopt },
        { date(2025, 1, 31), -1, date(2024, 12, 31) },
        { date(2025, 3, 15), 0, date(2025, 3, 15) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(format_date(c.from) + " " + std::to_string(c.months));
        auto const moved = vela_engine::model::add_months(c.from, c.months);
        // Ends the test on a mismatch, so the dereference of `c.expected` below is reached only
        // when it holds a date.
        ASSERT_EQ(moved.has_value(), c.expected.has_value());
        if (moved) {
            EXPECT_EQ(format_date(*moved), format_date(*c.expected));
        }
    }
    // Pins the format itself; the loop formats both sides alike and would miss a change in it.
    EXPECT_EQ(format_date(date(2025, 3, 7)), "2025-03-07");
}

TEST(TrackingText, SizesTextAreasByLinesAndLength)
{
    struct Case {
        std::string text;
        std::int64_t rows;
    };
    // Where lines decide, the result is one more than their number: two newlines make three lines
    // and 4 rows, 30 make 31 lines and 32 rows.
    Case const cases[] = {
        { "", 3 }, { "a\nb", 3 }, // 3 rows count as too few
        { "a\nb\nc", 4 }, { std::string(250, 'x'), 3 }, { std::string(401, 'x'), 5 },
        { std::string(5000, 'x'), 20 }, // the length counts at most 20
        { std::string(30, '\n'), 32 }, // lines are not capped
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(static_cast<std::int64_t>(vela_engine::extension::init::textarea_rows(c.text)), c.rows);
    }
}

TEST(TrackingText, NormalisesOnlyTheSeparators)
{
    EXPECT_EQ(normalize_path_separators("D:\\work\\alpha\\plan.vela"), "D:/work/alpha/plan.vela");
    EXPECT_EQ(normalize_path_separators("/work/a b/c.vela"), "/work/a b/c.vela");
}

TEST(TrackingText, MarkdownShowsTypedMarkupAsText)
{
    // The blank line ends the paragraph, so `>` opens a block quote.
    auto const html = markdown_text_html("**bold** <img src=x onerror=alert(1)> <b>raw</b>\n\n> quoted");
    EXPECT_NE(html.find("<strong>bold</strong>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;b&gt;raw"), std::string::npos) << html;
    // Catches output that holds a live element beside the escaped text.
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_NE(html.find("<blockquote>"), std::string::npos) << html;
}

} // namespace
