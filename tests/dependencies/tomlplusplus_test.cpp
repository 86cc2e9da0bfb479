// toml++ as the configuration loader uses it: a document with tables, arrays and date-times read through the node
// view API, and malformed text reported with the position of the fault.

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <toml++/toml.h>

namespace {

// Exercises toml++ on in-memory documents, both valid and malformed. The first test parses one
// document and reads typed values back through chained key lookups. The second feeds broken texts
// to the parser and compares the line carried by the thrown `parse_error` with the expected one.
TEST(TomlPlusPlus, ReadsATableAnArrayAndADateTime)
{
    constexpr std::string_view document = R"(title = "Vela"

[window]
width = 1280
maximized = true
recent = ["a.ipynb", "b.ipynb", "c d.ipynb"]
saved_at = 2024-02-29T23:59:58.5+08:00
)";
    toml::table table;
    try {
        table = toml::parse(document);
    } catch (toml::parse_error const& error) {
        FAIL() << error.description();
    }

    EXPECT_EQ(table["title"].value<std::string>(), "Vela");
    EXPECT_EQ(table["window"]["width"].value<std::int64_t>(), 1280);
    EXPECT_EQ(table["window"]["maximized"].value<bool>(), true);
    // Looking up an absent key gives an empty view, whose `value` is an empty optional rather than
    // an exception.
    EXPECT_FALSE(table["window"]["missing"].value<std::int64_t>().has_value());

    auto const* recent = table["window"]["recent"].as_array();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->size(), 3u);
    EXPECT_EQ((*recent)[2].value<std::string>(), "c d.ipynb");

    auto saved_at = table["window"]["saved_at"].value<toml::date_time>();
    ASSERT_TRUE(saved_at.has_value());
    EXPECT_EQ(saved_at->date, (toml::date { 2024, 2, 29 }));
    // The fraction is held in nanoseconds: .5 s becomes 500,000,000.
    EXPECT_EQ(saved_at->time, (toml::time { 23, 59, 58, 500'000'000 }));
    ASSERT_TRUE(saved_at->offset.has_value());
    // The offset is in minutes, so +08:00 reads as 480.
    EXPECT_EQ(saved_at->offset->minutes, 8 * 60);
}

TEST(TomlPlusPlus, ReportsMalformedTextWithItsLine)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::uint32_t line;
    };
    Case const cases[] = {
        { "missing value", "a = 1\nb = \nc = 3\n", 2 },
        { "duplicate key", "a = 1\n\n\na = 2\n", 4 },
        { "impossible date", "[t]\nwhen = 2023-02-29\n", 2 },
        { "unterminated string", "x = \"open\n", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty if parsing doesn't throw, so text accepted by mistake fails the comparison
        // below.
        std::optional<std::uint32_t> line;
        try {
            (void)toml::parse(c.text);
        } catch (toml::parse_error const& error) {
            line = error.source().begin.line;
            EXPECT_FALSE(error.description().empty());
        }
        EXPECT_EQ(line, c.line);
    }
}

} // namespace
