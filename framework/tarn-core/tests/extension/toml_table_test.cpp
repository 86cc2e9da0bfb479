/*
 * Checks that TomlTableExt::parse_duration reads a duration only from a string value and answers
 * none for other types, unreadable text and missing keys alike.
 */
#include <tarn_core/extension/toml_table.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using tarn_core::datetime::Duration;
using tarn_core::extension::TomlTableExt;

TEST(TomlTableExt, ParseDurationReadsStringsOnly)
{
    toml::table table;
    table.insert("timeout", "1m30s");
    table.insert("integer", 30);
    table.insert("text", "30");
    table.insert("bad", "1x2s");
    table.insert("float", 1.5);
    struct Case {
        std::string_view key;
        std::optional<Duration> duration;
    };
    // "1m30s" adds up its parts: 60 + 30 = 90 seconds. Zero and none are different results here:
    // "30" must give a Duration that is present and zero.
    Case const cases[] = {
        { "timeout", Duration { 90, 0 } },
        { "integer", std::nullopt }, // an integer is not read
        { "text", Duration {} },     // a number without unit is the zero duration
        { "bad", std::nullopt },     // a failure becomes none
        { "float", std::nullopt },
        { "missing", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(TomlTableExt::parse_duration(table, c.key), c.duration);
    }
}
