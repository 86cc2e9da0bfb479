/*
 * Runs `format_value` over a table of dates, timestamps, times and other values and compares each
 * result with its exact expected text.
 */
#include "platform/duckdb/value.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace platform::duckdb;

TEST(DuckDbValueFormat, WritesDatesAndTimestampsAtTheirEdges)
{
    struct Case {
        Value value;
        char const* text;
    };
    // Microsecond counts before 1970 must round down to the day: -1 is day -1 plus 86,399,999,999
    // µs, hence 23:59:59.999999. Fractions drop trailing zeros, so 100 µs prints as ".0001".
    Case const cases[] = {
        { Date { 0 }, "1970-01-01" },
        { Date { -719162 }, "0001-01-01" },
        { Date { -719163 }, "0001-12-31 (BC)" }, // the day before year 1 is in 1 BC
        { Date { 2932896 }, "9999-12-31" },
        { Date { std::numeric_limits<std::int32_t>::max() }, "infinity" },
        { Date { -std::numeric_limits<std::int32_t>::max() }, "-infinity" },
        { Timestamp { -1 }, "1969-12-31 23:59:59.999999" },
        { Timestamp { 951'782'400'000'000 }, "2000-02-29 00:00:00" },
        { Timestamp { std::numeric_limits<std::int64_t>::max() }, "infinity" },
        { Time { 0 }, "00:00:00" },
        { Time { 86'399'999'999 }, "23:59:59.999999" },
        { Time { 1'000'100 }, "00:00:01.0001" },
        { Null {}, "NULL" },
        { -0.0, "-0" },
        { 1e100, "1e+100" },
        { Bytes { { '\\', 'z' } }, "\\x5Cz" },
    };
    for (auto const& c : cases) {
        // Names the failing row, since the loop carries on after a mismatch.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_value(c.value), c.text);
    }
}

} // namespace
