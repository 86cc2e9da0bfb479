#include "support/print_value.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vela_notebook/value/value.hpp>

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

TEST(Value, LargestAndSmallestDoublesPrintPositionally)
{
    auto const largest = Value(std::numeric_limits<double>::max()).to_string();
    EXPECT_EQ(largest.size(), 309u);
    EXPECT_EQ(largest.find_first_not_of("0123456789"), std::string::npos);
    auto const smallest = Value(std::numeric_limits<double>::denorm_min()).to_string();
    EXPECT_EQ(smallest.substr(0, 2), "0.");
    EXPECT_EQ(smallest.back(), '5');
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
