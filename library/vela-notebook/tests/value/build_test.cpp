/*
 * Checks the helpers that build dictionaries from numbers, loaded frames and a paragraph count, by
 * comparing what they store under fixed keys.
 */
#include "value/build.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace vela_notebook::value;

// The largest signed value, 2^63 - 1, is still stored as a number; 2^64 - 1 does not fit and
// becomes a text of its digits.
TEST(DictInsertNumber, KeepsCountsBeyondTheSignedRangeAsDigits)
{
    Dict dict;
    dict_insert_number(dict, "small", 42);
    dict_insert_number(dict, "edge", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    dict_insert_number(dict, "large", std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(*dict.find("small"), Value(42));
    EXPECT_EQ(*dict.find("edge"), Value(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(*dict.find("large"), Value("18446744073709551615"));
}

TEST(DictInsertSeries, PutsColumnsBeforeSeries)
{
    // The column list runs b, a while the series dictionary is written a, b, so the expected
    // "columns" can only come from the list.
    LoadedFrame frame { { "b", "a" }, Dict({ { "a", Value(List { Value(1) }) }, { "b", Value(List { Value(2) }) } }) };
    Dict holder;
    dict_insert_samples(holder, frame);
    auto const& samples = holder.find("samples")->as_dict();
    EXPECT_EQ(*samples.find("columns"), Value(List { Value("b"), Value("a") }));
    EXPECT_EQ(*samples.find("series"), Value(frame.series));
    EXPECT_EQ(Value(revised_paragraphs_key(7)), Value(Dict({ { "revised_paragraphs", Value(7) } })));
}
