// fmt as messages and generated text use it: positional and named arguments, alignment and precision, and a bad
// runtime format string reported as an exception rather than undefined output.

#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(Fmt, FormatsArgumentsAsSpecified)
{
    struct Case {
        std::string actual;
        std::string expected;
    };
    Case const cases[] = {
        { fmt::format("fail to {}: {}", "open notebook", "no such file"), "fail to open notebook: no such file" },
        { fmt::format("{1}-{0}-{1}", "a", "b"), "b-a-b" },
        { fmt::format("{name} has {count} cells", fmt::arg("name", "nb"), fmt::arg("count", 3)), "nb has 3 cells" },
        { fmt::format("[{:>8.3f}]", 3.14159), "[   3.142]" },
        { fmt::format("[{:<6}|{:^7}]", "ab", "mid"), "[ab    |  mid  ]" },
        { fmt::format("{:#x} {:08b}", 255, 5), "0xff 00000101" },
        { fmt::format("{}", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808" },
        { fmt::format("{}", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615" },
        { fmt::format("{}", 0.1), "0.1" }, // shortest round-trip form
        { fmt::format("{:.2e}", 12345.678), "1.23e+04" },
        { fmt::format("{{{}}}", "\xC3\xA9t\xC3\xA9"), "{\xC3\xA9t\xC3\xA9}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Fmt, RejectsABadRuntimeFormatString)
{
    std::vector<std::string> const bad_formats { "{", "{:d}", "{2}" };
    for (auto const& format : bad_formats) {
        SCOPED_TRACE(format);
        EXPECT_THROW((void)fmt::format(fmt::runtime(format), "text"), fmt::format_error);
    }
}

} // namespace
