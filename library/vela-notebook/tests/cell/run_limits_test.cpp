/*
 * Pins the wording of a time limit: a whole number of seconds reads as seconds and the rest as
 * milliseconds, so 1000 ms is "1 s", 1500 ms is "1500 ms", and zero counts as whole.
 */
#include <vela_notebook/cell/run_limits.hpp>

#include <gtest/gtest.h>

namespace {

using vela_notebook::cell::time_limit_text;

TEST(TimeLimitText, ShowsWholeSecondsAsSecondsAndTheRestAsMilliseconds)
{
    struct Case {
        std::chrono::milliseconds limit;
        char const* text;
    };
    Case const cases[] = {
        { std::chrono::seconds(30), "30 s" },
        { std::chrono::milliseconds(1000), "1 s" },
        { std::chrono::milliseconds(1500), "1500 ms" },
        { std::chrono::milliseconds(250), "250 ms" },
        { std::chrono::milliseconds(0), "0 s" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(time_limit_text(c.limit), c.text);
    }
}

} // namespace
