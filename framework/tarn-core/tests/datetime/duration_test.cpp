/*
 * Checks how parse_duration adds up items of a number and a unit, from weeks down to milliseconds,
 * which texts it refuses and what it does with totals too large to hold. A unit without rank or
 * out of order is an error only when another item follows it; at the end of the text it is
 * dropped.
 */
#include <tarn_core/datetime/duration.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

using tarn_core::datetime::Duration;
using tarn_core::datetime::parse_duration;

TEST(Duration, ReadsItemsInRankOrder)
{
    struct Case {
        std::string_view text;
        std::uint64_t milliseconds;
    };
    // The first row adds up as 604,800 + 172,800 + 10,800 + 240 + 5 = 788,645 seconds.
    Case const cases[] = {
        { "1w2d3h4m5s", 788'645'000 },
        { "1s500ms", 1'500 },
        { "+5s", 5'000 },
        { "30s", 30'000 },
        { "1h30m", 5'400'000 },
        { "", 0 },
        { "90", 0 },         // no unit
        { "1h30", 3'600'000 }, // the trailing number is ignored
        { "1x", 0 },         // a last unit without rank is dropped
        { "2s1h", 2'000 },   // a last unit out of order is dropped
        { "1ms2s", 1 },
        { "1hm", 3'600'000 },  // "hm" ranks as hours
        { "2hms", 7'200'000 },
        { "1dh", 86'400'000 }, // "dh" ranks as days
        { "1W", 0 },           // letter case matters
        { "1hs", 0 },          // "hs" has no rank and ends the text
        { "007m", 420'000 },
        { "1\xC3\xA9", 0 },    // a non-ASCII letter starts a unit without rank
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_duration(c.text);
        ASSERT_FALSE(parsed.is_error()) << parsed.error().message();
        // Splits the total as Duration holds it: 1,500 ms is 1 second and 500,000,000 nanoseconds.
        EXPECT_EQ(parsed.value(), (Duration { c.milliseconds / 1000, static_cast<std::uint32_t>(c.milliseconds % 1000 * 1'000'000) }));
        EXPECT_EQ(parsed.value().as_milliseconds().count(), static_cast<std::int64_t>(c.milliseconds));
    }
}

TEST(Duration, FailsWithTheReadersTexts)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // A repeated unit counts as out of order. A unit runs up to the next digit, so the space in
    // "1d 2h" belongs to "d ", whereas in "1 h" it spoils the number. 18446744073709551616 is
    // 2^64, one more than 64 bits hold.
    Case const cases[] = {
        { "1x2s", "unit `x` in `x2s` is not allowed" },
        { "1h2h3s", "unit `h` in `h3s` is not allowed" },
        { "1w1w2d", "unit `w` in `w2d` is not allowed" },
        { "1d 2h", "unit `d ` in `d 2h` is not allowed" },
        { "5s1W2s", "unit `W` in `W2s` is not allowed" },
        { "1 h", "invalid digit found in string" },
        { "h", "cannot parse integer from empty string" },
        { "-5s", "invalid digit found in string" },
        { "1.5h", "invalid digit found in string" },
        { "+s", "invalid digit found in string" },
        { "99999999999999999999s", "number too large to fit in target type" },
        { "18446744073709551616ms", "number too large to fit in target type" },
        { "1\xC3\xA9" "2s", "unit `\xC3\xA9` in `\xC3\xA9" "2s` is not allowed" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_duration(c.text);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

TEST(Duration, HoldsHugeTotalsAtTheLargestValue)
{
    // The week count is the largest 64-bit number, so the total in milliseconds overflows and is
    // held at that maximum; the 5 seconds change nothing. as_milliseconds counts in a signed type
    // and stops at its smaller limit.
    auto const parsed = parse_duration("18446744073709551615w5s");
    ASSERT_FALSE(parsed.is_error());
    EXPECT_EQ(parsed.value().seconds, std::numeric_limits<std::uint64_t>::max() / 1000);
    EXPECT_EQ(parsed.value().as_milliseconds().count(), std::numeric_limits<std::int64_t>::max());
}
