#include <tarn_core/json/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using tarn_core::json::Kind;
using tarn_core::json::Map;
using tarn_core::json::MapEntry;
using tarn_core::json::Number;
using tarn_core::json::Value;

namespace {

std::vector<std::string> keys_of(Map const& map)
{
    std::vector<std::string> keys;
    for (auto const& [key, value] : map)
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(JsonMap, KeepsKeysInByteOrderThroughEdits)
{
    Map map;
    for (auto const* key : { "b", "é", "B", "a", "ab", "" })
        map.insert_or_assign(key, key);
    EXPECT_EQ(keys_of(map), (std::vector<std::string> { "", "B", "a", "ab", "b", "é" }));

    map.insert_or_assign("a", 1); // replaces, keeps one entry
    EXPECT_EQ(map.size(), 6u);
    ASSERT_NE(map.find("a"), nullptr);
    EXPECT_EQ(*map.find("a"), Value(1));

    EXPECT_TRUE(map.erase("ab"));
    EXPECT_FALSE(map.erase("ab"));
    EXPECT_FALSE(map.contains("ab"));
    EXPECT_EQ(map.find("zz"), nullptr);
    EXPECT_EQ(keys_of(map), (std::vector<std::string> { "", "B", "a", "b", "é" }));
}

TEST(JsonMap, BuildsFromEntriesKeepingTheLastOfEqualKeys)
{
    Map const map(Map::Entries {
        MapEntry { "z", 1 }, MapEntry { "a", 2 }, MapEntry { "z", 3 }, MapEntry { "m", 4 }, MapEntry { "a", 5 } });
    EXPECT_EQ(keys_of(map), (std::vector<std::string> { "a", "m", "z" }));
    EXPECT_EQ(*map.find("a"), Value(5));
    EXPECT_EQ(*map.find("z"), Value(3));
}

TEST(JsonMap, FromEntryHoldsExactlyThatEntry)
{
    auto const map = Map::from_entry("id", "x");
    EXPECT_EQ(keys_of(map), (std::vector<std::string> { "id" }));
    EXPECT_EQ(map.find("id")->as_string(), "x");
}

TEST(JsonNumber, KeepsValidTextsAndRejectsOthers)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    Case const cases[] = {
        { "1.50", true },
        { "-0", true },
        { "1E-7", true },
        { "123456789012345678901234567890", true },
        { "", false },
        { "+1", false },
        { "01", false },
        { ".5", false },
        { "1.", false },
        { " 1", false },
        { "1 ", false },
        { "inf", false },
        { "0x10", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const number = Number::from_text(c.text);
        ASSERT_EQ(number.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(number->text(), c.text);
        }
    }
}

TEST(JsonNumber, WritesIntegersAndShortestDoubles)
{
    EXPECT_EQ(Number(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
    EXPECT_EQ(Number(std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551615");
    EXPECT_EQ(Number::from_double(0.1)->text(), "0.1");
    EXPECT_EQ(Number::from_double(1e21)->text(), "1e+21");
    EXPECT_FALSE(Number::from_double(std::nan("")).has_value());
    EXPECT_FALSE(Number::from_double(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_EQ(Value(std::numeric_limits<double>::infinity()).kind(), Kind::Null);
}

TEST(JsonValue, LiteralsStayStrings)
{
    EXPECT_EQ(Value("yes").kind(), Kind::String);
    EXPECT_EQ(Value(true).kind(), Kind::Boolean);
    EXPECT_EQ(Value(0).kind(), Kind::Number);
}
