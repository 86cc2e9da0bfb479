#include "support/print_value.hpp"

#include <vela_notebook/value/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using vela_notebook::value::Bytes;
using vela_notebook::value::Dict;
using vela_notebook::value::DictEntry;
using vela_notebook::value::List;
using vela_notebook::value::Value;

TEST(Value, TextForms)
{
    struct Case {
        Value value;
        std::string_view text;
    };
    Case const cases[] = {
        { Value(), "null" },
        { Value(true), "true" },
        { Value(std::int64_t { -42 }), "-42" },
        { Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808" },
        { Value(1.0), "1" },
        { Value(0.5), "0.5" },
        { Value(-2.25), "-2.25" },
        { Value(1e20), "100000000000000000000" },
        { Value(1.5e-7), "0.00000015" },
        { Value(0.1), "0.1" },
        { Value(std::nan("")), "NaN" },
        { Value(std::numeric_limits<double>::infinity()), "inf" },
        { Value(-std::numeric_limits<double>::infinity()), "-inf" },
        { Value("say \"hi\""), "\"say \"hi\"\"" },
        { Value(Bytes(std::vector<std::uint8_t> { 1, 2, 3 })), "\"AQID\"" },
        { Value(List {}), "[]" },
        { Value(Dict {}), "{}" },
        { Value(List { Value("a"), Value(1) }), "[\"a\", 1]" },
        { Value(Dict({ { "b", Value(List { Value(true) }) }, { "a", Value() } })), "{\"a\": null, \"b\": [true]}" },
        { Value("<b>&"), "\"<b>&\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(c.value.to_string(), c.text);
    }
}

TEST(Value, DoublesPrintTheirShortestRoundTripDigits)
{
    struct Case {
        double number;
        std::string_view text;
    };
    Case const cases[] = {
        { 1e300 * 10, "1e+301" }, // not the 302 digits of the binary expansion
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        { std::numeric_limits<double>::denorm_min(), "5e-324" },
        { -1.5e-8, "-1.5e-8" },
        { 1e-7, "0.0000001" },
        { 123456789012345680000.0, "123456789012345680000" }, // 21 integral digits stay positional
        { 1e21, "1e+21" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1234.5678, "1234.5678" },
        { -0.0, "-0" },
        { 0.0, "0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto const text = Value(c.number).to_string();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.number); // reads back as the same double
    }
}

TEST(Dict, KeepsKeyOrderAndLastOfRepeatedKeys)
{
    Dict dict({ { "b", Value(1) }, { "a", Value(2) }, { "b", Value(3) } });
    ASSERT_EQ(dict.size(), 2u);
    EXPECT_EQ(dict.begin()->key, "a");
    EXPECT_EQ(*dict.find("b"), Value(3));

    EXPECT_EQ(dict.insert("c", Value(4)), std::nullopt);
    EXPECT_EQ(dict.insert("a", Value(5)), Value(2));
    std::string keys;
    for (auto const& entry : dict)
        keys += entry.key;
    EXPECT_EQ(keys, "abc");

    EXPECT_EQ(dict.take("b"), Value(3));
    EXPECT_EQ(dict.take("b"), std::nullopt);
    EXPECT_FALSE(dict.contains("b"));
}

TEST(Value, CopiesAreDeepExceptForSharedBytes)
{
    Bytes const bytes(std::string_view("abc"));
    Value original(Dict({ { "list", Value(List { Value(1) }) }, { "bytes", Value(bytes) } }));
    Value copy = original.clone();
    copy.as_dict().find("list")->as_list().push_back(Value(2));
    EXPECT_EQ(original.as_dict().find("list")->as_list().size(), 1u);
    EXPECT_EQ(copy.as_dict().find("bytes")->as_bytes().view().data(), bytes.view().data());
}
