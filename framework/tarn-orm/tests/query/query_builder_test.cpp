/*
 * Checks the fluent builder that collects filters, fields, aggregations, sorting and paging into a
 * Query, which the projection and filter formatters then turn into SQL. The first tests compare
 * the parts of the built Query, and the last one joins the rendered pieces into a statement and
 * runs it on a filled table. build() is called on a temporary or a moved builder, after everything
 * has been added.
 */
#include <tarn_orm/query/query_builder.hpp>

#include <support/json.hpp>
#include <support/task_fixture.hpp>
#include <tarn_orm/query/filters.hpp>
#include <tarn_orm/query/projection.hpp>
#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <gtest/gtest.h>

namespace {

using tarn_orm::query::Aggregation;
using tarn_orm::query::QueryBuilder;
using tarn_orm::testing::json_of;
using tarn_orm::testing::map_of_json;

TEST(QueryBuilder, ANewBuilderSelectsEverything)
{
    auto const query = QueryBuilder("task").build();
    EXPECT_EQ(query, tarn_orm::query::Query {});
    EXPECT_EQ(query.limit, 0U);
    EXPECT_EQ(tarn_orm::query::format_fields("task", query), "*");
}

TEST(QueryBuilder, ListsBecomeFilterKeysAndFieldsKeepCallOrder)
{
    QueryBuilder builder("task");
    // The raw `$and` value is lost because the later and_filter and and_equal calls build that
    // list anew, while the raw `$or` value stays, since no or_filter call follows.
    builder.filter("$and", json_of(R"([{"kept":1}])"))
        .filter("$or", json_of(R"([{"kept":1}])"))
        .and_filter("status", "$eq", "Open")
        .and_filter("n", "$ge", 2)
        .and_equal("title", "nonempty")
        .field("name")
        .field_as(tarn_orm::sql::format_coalesce("sum(`task`.`n`)", 0),
            Aggregation::of(Aggregation::Kind::Sum, "user", "x").default_alias())
        .field_as("score", "best")
        .aggregate(Aggregation::count("task", "id"), "num_tasks")
        .aggregate(Aggregation::of(Aggregation::Kind::Sum, "task", "final_points"), "monthly_points")
        .aggregate(Aggregation::count("task", "id"))
        .aggregate(Aggregation::count("task", "id"), " total ")
        .group_by("task.status")
        .having(map_of_json(R"({"n":1})"))
        .order_desc("n")
        .order_asc("name")
        .offset(20)
        .limit(10)
        .extra("table_name", "other");
    auto const query = std::move(builder).build();
    // Bare names gain the model name, so `n` becomes `task.n`. and_equal stores the plain value
    // without an operator map, and the single having map ends up inside a list.
    EXPECT_EQ(query.filters,
        map_of_json(R"({"$and":[{"task.status":{"$eq":"Open"}},{"task.n":{"$ge":2}},{"task.title":"nonempty"}],)"
                    R"("$or":[{"kept":1}],"$group":["task.status"],"$having":[{"n":1}]})"));
    // An aggregation without an alias is named after its column and function, as in `id_count`;
    // the blanks around ` total ` are trimmed.
    EXPECT_EQ(tarn_orm::query::format_fields("task", query),
        "`task`.`name`, coalesce(sum(`task`.`n`), 0) AS `x_sum`, `score` AS `best`, count(`task`.`id`) AS "
        "`num_tasks`, sum(`task`.`final_points`) AS `monthly_points`, count(`task`.`id`) AS `id_count`, "
        "count(`task`.`id`) AS `total`");
    ASSERT_EQ(query.sort_order.size(), 2U);
    EXPECT_EQ(query.sort_order[0].field, "task.n");
    EXPECT_TRUE(query.sort_order[0].descending);
    EXPECT_EQ(query.sort_order[1].field, "task.name");
    EXPECT_FALSE(query.sort_order[1].descending);
    EXPECT_EQ(query.offset, 20U);
    EXPECT_EQ(query.limit, 10U);
    EXPECT_EQ(query.extra, map_of_json(R"({"table_name":"other"})"));
}

TEST(QueryBuilder, BuiltQueriesRunOnARealTable)
{
    tarn_orm::testing::TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    QueryBuilder builder("task");
    builder.and_filter("n", "$ge", 1).or_filter("title", "$like", "%fox%").or_filter("name", "$eq", "beta");
    builder.aggregate(Aggregation::count("task", "id"), "num")
        .aggregate(Aggregation::of(Aggregation::Kind::Sum, "task", "n"), "total");
    auto const query = std::move(builder).build();
    // format_filters writes the word WHERE itself, so only FROM is added by hand.
    auto const sql = "SELECT " + tarn_orm::query::format_fields("task", query) + " FROM "
        + tarn_orm::schema::format_table_source(fixture.model(), query) + " "
        + tarn_orm::query::format_filters(fixture.model(), query) + ";";
    // The or_filter conditions share one pair of parentheses and are joined to the rest by AND.
    EXPECT_EQ(sql,
        "SELECT count(`task`.`id`) AS `num`, sum(`task`.`n`) AS `total` FROM `task` AS `task` WHERE `task`.`n` >= 1 "
        "AND (`task`.`title` LIKE '%fox%' OR `task`.`name` = 'beta');");
    auto const rows = TARN_ASSERT_OK(tarn_orm::executor::fetch(*pool, sql));
    // Aggregates without a group fold all matches into one row.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].value(0).as_integer(), 2); // alpha and beta
    EXPECT_EQ(rows[0].value(1).as_integer(), 3);
}

} // namespace
