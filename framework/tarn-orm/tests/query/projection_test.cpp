/*
 * Checks how a query's field strings become the column list of a SELECT, by rendering one field at
 * a time for the table `task`.
 */
#include <tarn_orm/query/projection.hpp>

#include <gtest/gtest.h>

namespace {

TEST(Projection, RendersEachFieldByItsForm)
{
    struct Case {
        std::string_view field;
        std::string_view rendered;
    };
    // The first colon splits the alias from the expression, which is copied unquoted:
    // `x.y:count(*)` gives count(*) AS `x`.`y`. A field with neither colon nor dot is qualified by
    // the table.
    Case const cases[] = {
        { "name", "`task`.`name`" },
        { "project.name", "`project`.`name`" },
        { "a.b.c", "`a`.`b`.`c`" },
        { "a.", "`a`.``" },
        { "", "`task`.``" },
        { "  total :count(*)", "count(*) AS `total`" },
        { "total: count(*)", " count(*) AS `total`" },
        { "x.y:count(*)", "count(*) AS `x`.`y`" },
        { "\u3000n\u00a0:max(a:b)", "max(a:b) AS `n`" }, // Unicode blanks trimmed; later colons kept
        { "t:\"a\".b", "\"a\".b AS `t`" },
        { "\"a\".b", "\"a\".b" },
        { "na`me", "`task`.`na``me`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.field);
        tarn_orm::query::Query query;
        query.fields = { std::string(c.field) };
        EXPECT_EQ(tarn_orm::query::format_fields("task", query), c.rendered);
    }
    // No fields at all gives `*`, unlike one empty field, which still renders.
    tarn_orm::query::Query query;
    EXPECT_EQ(tarn_orm::query::format_fields("task", query), "*");
    query.fields = { "name", "project.name" };
    EXPECT_EQ(tarn_orm::query::format_fields("task", query), "`task`.`name`, `project`.`name`");
}

} // namespace
