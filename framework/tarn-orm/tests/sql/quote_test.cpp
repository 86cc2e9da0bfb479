/*
 * Compares the SQL text made by the quoting helpers with complete expected strings, without
 * opening a database. Larger groups of cases sit in local tables that one loop walks, and a scoped
 * trace names the input of the row that failed. JSON inputs go through the support parser, which
 * reports a malformed case as a failure of its own.
 */
#include <tarn_orm/sql/quote.hpp>

#include <support/json.hpp>

#include <gtest/gtest.h>

namespace {

// Each part between dots is quoted alone and its backquotes are doubled, so "a..b" keeps an empty
// middle part. In "`x`.`y`" the part `x` becomes ```x```: one outer backquote and two for the
// inner one.
TEST(Quote, QuotesIdentifiersPartByPart)
{
    struct Case {
        std::string_view name;
        std::string_view identifier;
    };
    Case const cases[] = {
        { "name", "`name`" },
        { "task.name", "`task`.`name`" },
        { "main.app_task", "`main`.`app_task`" },
        { "a..b", "`a`.``.`b`" },
        { "bad`name", "`bad``name`" }, // a backquote cannot end the quoting
        { "`x`.`y`", "```x```.```y```" },
        { "", "``" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarn_orm::sql::quote_identifier(c.name), c.identifier);
        EXPECT_EQ(tarn_orm::sql::quote_table_name(c.name), c.identifier);
    }
}

TEST(Quote, DoublesSingleQuotesOnly)
{
    EXPECT_EQ(tarn_orm::sql::quote_string(""), "''");
    EXPECT_EQ(tarn_orm::sql::quote_string("it's"), "'it''s'");
    // The backslash, the LIKE wildcards and the newline pass through unchanged; the doubled
    // backslash is C++ escaping for a single one.
    EXPECT_EQ(tarn_orm::sql::quote_string("a\\b%_\n"), "'a\\b%_\n'");
}

TEST(Quote, ExpressionsWithBackquotesStayAsProgramCodeWroteThem)
{
    EXPECT_EQ(tarn_orm::sql::quote_expression("status"), "`status`");
    EXPECT_EQ(tarn_orm::sql::quote_expression("task.status"), "`task`.`status`");
    // The dot in `task`.`n` must not split this text as it splits "task.status" above.
    EXPECT_EQ(tarn_orm::sql::quote_expression("coalesce(sum(`task`.`n`), 0)"), "coalesce(sum(`task`.`n`), 0)");
}

TEST(Quote, WrapsTwoOrMoreTermsInParentheses)
{
    EXPECT_EQ(tarn_orm::sql::wrap_parens({}, " OR "), "");
    EXPECT_EQ(tarn_orm::sql::wrap_parens({ "a = 1" }, " OR "), "a = 1");
    EXPECT_EQ(tarn_orm::sql::wrap_parens({ "a = 1", "b = 2" }, " AND "), "(a = 1 AND b = 2)");
    EXPECT_EQ(tarn_orm::sql::wrap_parens({ "a", "b", "c" }, " OR "), "(a OR b OR c)");
}

TEST(Quote, FullTextFieldListNeedsFieldsAndSearch)
{
    using tarn_orm::testing::map_of_json;
    struct Case {
        std::string_view map;
        std::optional<std::string> condition;
    };
    // The second case needs the raw string delimiter j because its text contains )" itself. It
    // also shows that a comma inside parentheses does not separate fields, and that the search
    // text is trimmed, so a blank search gives no condition.
    Case const cases[] = {
        { R"({"$fields":["title","content"],"$search":"it's"})", "title, content MATCH 'it''s'" },
        { R"j({"$fields":"title,(a,b)","$search":" x "})j", "title, (a,b) MATCH 'x'" },
        { R"({"$fields":["title"],"$search":"   "})", std::nullopt },
        { R"({"$fields":["title"]})", std::nullopt },
        { R"({"$fields":[],"$search":"x"})", std::nullopt },
        { R"({"$search":"x"})", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(tarn_orm::sql::format_field_list(map_of_json(c.map)), c.condition);
    }
}

TEST(Quote, CoalesceWithTheDefaultsLiteral)
{
    using tarn_orm::testing::json_of;
    struct Case {
        std::string_view value;
        std::string_view text;
    };
    // 1.50 must keep its trailing zero. Lists and maps become one SQL string of compact JSON, with
    // single quotes doubled inside it.
    Case const cases[] = {
        { "null", "coalesce(sum(`n`), NULL)" },
        { "false", "coalesce(sum(`n`), FALSE)" },
        { "true", "coalesce(sum(`n`), TRUE)" },
        { "0", "coalesce(sum(`n`), 0)" },
        { "1.50", "coalesce(sum(`n`), 1.50)" },
        { R"("it's")", "coalesce(sum(`n`), 'it''s')" },
        { R"(["a'b",1])", "coalesce(sum(`n`), '[\"a''b\",1]')" },
        { R"({"k":"v"})", "coalesce(sum(`n`), '{\"k\":\"v\"}')" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(tarn_orm::sql::format_coalesce("sum(`n`)", json_of(c.value)), c.text);
    }
}

} // namespace
