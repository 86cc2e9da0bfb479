/*
 * Checks how filter values for list and text columns become SQL terms, one string per item, in
 * input order. The column's type name selects the rendering: text lists give quoted strings,
 * integer lists give bare numbers, with NULL for a piece that is not an integer.
 */
#include <tarn_orm/sql/terms.hpp>

#include <support/json.hpp>
#include <support/schema_fixture.hpp>

#include <gtest/gtest.h>

namespace {

using tarn_orm::testing::column;
using tarn_orm::testing::json_of;
using Terms = std::vector<std::string>;

TEST(Terms, TextEqualityTermsSplitAtEveryComma)
{
    auto const tags = column("tags", "List<String>");
    auto const points = column("points", "List<i32>");
    EXPECT_EQ(tarn_orm::sql::text_equality_terms(tags, "a"), (Terms { "json_each.value = 'a'" }));
    // Pieces are not trimmed, and a trailing comma adds an empty one, so "a, it's," gives three
    // terms.
    EXPECT_EQ(tarn_orm::sql::text_equality_terms(tags, "a, it's,"),
        (Terms { "json_each.value = 'a'", "json_each.value = ' it''s'", "json_each.value = ''" }));
    // Integer lists compare numbers: each piece is a bare integer or NULL.
    EXPECT_EQ(tarn_orm::sql::text_equality_terms(points, "1,-2, 3,x"),
        (Terms { "json_each.value = 1", "json_each.value = -2", "json_each.value = NULL", "json_each.value = NULL" }));
}

TEST(Terms, ArrayTermsQuoteTextItems)
{
    auto const tags = column("tags", "List<String>");
    auto const points = column("points", "List<u64>");
    auto const items = json_of(R"(["it's",2,true,null])");
    EXPECT_EQ(tarn_orm::sql::array_equality_terms(tags, items.as_array()),
        (Terms {
            "json_each.value = 'it''s'", "json_each.value = 2", "json_each.value = TRUE", "json_each.value = NULL" }));
    // In an integer list the JSON text "7" counts as the number 7.
    EXPECT_EQ(tarn_orm::sql::array_equality_terms(points, json_of(R"(["7","x",8])").as_array()),
        (Terms { "json_each.value = 7", "json_each.value = NULL", "json_each.value = 8" }));
    EXPECT_EQ(tarn_orm::sql::array_literal_items(tags, items.as_array()), (Terms { "'it''s'", "2", "TRUE", "NULL" }));
    // A nested list becomes a json_array call, while a map becomes quoted JSON text.
    EXPECT_EQ(tarn_orm::sql::array_literal_items(tags, json_of(R"([[1],{"a":1}])").as_array()),
        (Terms { "json_array(1)", "'{\"a\":1}'" }));
}

TEST(Terms, PatternTermsKeepWildcards)
{
    // Wildcards typed by the user stay active: "50%" gives '%50%%'.
    EXPECT_EQ(tarn_orm::sql::text_pattern_terms("`title`", "a_b,50%,it's"),
        (Terms { "`title` LIKE '%a_b%'", "`title` LIKE '%50%%'", "`title` LIKE '%it''s%'" }));
}

} // namespace
