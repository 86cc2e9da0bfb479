/*
 * Checks that split_str_array cuts text at a separator only outside brackets, and which pieces
 * remain when the brackets do not match.
 */
#include <tarn_core/helper/str_array.hpp>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using tarn_core::helper::split_str_array;

TEST(SplitStrArray, SplitsOutsideBracketsOnly)
{
    using Pieces = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        Pieces pieces;
    };
    // A bracket fault ends the split but keeps the pieces already finished: "a,b)" has completed
    // "a" and loses "b", while "x)y,z" fails before its first separator and gives nothing.
    Case const cases[] = {
        { "a,(b,c),d", { "a", "(b,c)", "d" } },
        { "{a,[b,c]},d", { "{a,[b,c]}", "d" } },
        { "a,,b", { "a", "", "b" } },
        { "", { "" } },
        { ",", { "", "" } },
        { " a , b ", { " a ", " b " } }, // never trimmed here
        { "a,b)", { "a" } },             // unmatched closing bracket
        { "a,(b", { "a" } },             // bracket left open
        { "x)y,z", {} },
        { "a,(b],c", { "a" } },          // mismatched pair
        { "(a,b),[c,d]", { "(a,b)", "[c,d]" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_str_array(c.text, ','), c.pieces);
    }
    // With ";" as separator the comma is ordinary text.
    EXPECT_EQ(split_str_array("a;b,c", ';'), (Pieces { "a", "b,c" }));
}
