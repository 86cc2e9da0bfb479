/*
 * Renders aggregations in two stages: first the SQL expression and default alias of a single one,
 * then a whole field list. A query builder turns each aggregation into an "alias:expression"
 * string, and format_fields later turns these strings into SELECT items. The tests pin the text at
 * both stages, because the second depends on the exact form the first leaves behind.
 */
#include <tarn_orm/query/aggregation.hpp>

#include <tarn_orm/query/projection.hpp>
#include <tarn_orm/query/query_builder.hpp>

#include <gtest/gtest.h>

namespace {

using tarn_orm::query::Aggregation;

TEST(Aggregation, ExpressionsAndDefaultAliases)
{
    using Kind = Aggregation::Kind;
    struct Case {
        Aggregation aggregation;
        std::string_view expression;
        std::string_view alias;
    };
    // The alias is the column name plus a suffix for the kind, so summing final_points gives
    // final_points_sum. A distinct count takes the suffix distinct instead of count, which keeps
    // both counts of one column apart in the same query. The suffix follows the kind and not the
    // SQL function: ArrayAgg calls json_group_array but ends in arrayagg. An object aggregation
    // puts both of its columns in the alias.
    Case const cases[] = {
        { Aggregation::count("task", "id"), "count(`task`.`id`)", "id_count" },
        { Aggregation::count("task", "id", true), "count(distinct `task`.`id`)", "id_distinct" },
        { Aggregation::of(Kind::Sum, "task", "final_points"), "sum(`task`.`final_points`)", "final_points_sum" },
        { Aggregation::of(Kind::Avg, "task", "n"), "avg(`task`.`n`)", "n_avg" },
        { Aggregation::of(Kind::Min, "task", "n"), "min(`task`.`n`)", "n_min" },
        { Aggregation::of(Kind::Max, "task", "n"), "max(`task`.`n`)", "n_max" },
        { Aggregation::of(Kind::Stddev, "task", "n"), "stddev(`task`.`n`)", "n_stddev" },
        { Aggregation::of(Kind::Variance, "task", "n"), "variance(`task`.`n`)", "n_variance" },
        { Aggregation::of(Kind::ArrayAgg, "task", "n"), "json_group_array(`task`.`n`)", "n_arrayagg" },
        { Aggregation::object_agg("task", "name", "status"), "json_group_object(`task`.`name`, `task`.`status`)",
            "name_status_objectagg" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(c.aggregation.expr(), c.expression);
        EXPECT_EQ(c.aggregation.default_alias(), c.alias);
    }
}

TEST(Aggregation, BuilderEntriesKeepTheAliasAsGivenAndRenderItTrimmed)
{
    using Kind = Aggregation::Kind;
    tarn_orm::query::QueryBuilder builder("task");
    // The bare field name gets the builder's own model as qualifier and becomes task.name, while
    // an aggregation keeps the model it was made with, here session in one case.
    builder.field("name")
        .aggregate(Aggregation::count("task", "id"))
        .aggregate(Aggregation::count("task", "id", true))
        .aggregate(Aggregation::of(Kind::Sum, "session", "usage_duration"), "usage_duration")
        .aggregate(Aggregation::of(Kind::Sum, "task", "final_points"), "monthly_points")
        .aggregate(Aggregation::of(Kind::Sum, "task", "n"), " total ");
    auto const query = std::move(builder).build();
    // An explicit alias replaces the default one, and the spaces around " total " are still there
    // at this stage.
    EXPECT_EQ(query.fields,
        (std::vector<std::string> { "task.name", "id_count:count(`task`.`id`)",
            "id_distinct:count(distinct `task`.`id`)", "usage_duration:sum(`session`.`usage_duration`)",
            "monthly_points:sum(`task`.`final_points`)", " total :sum(`task`.`n`)" }));
    // The part before the colon becomes the quoted name after AS, with its outer spaces removed,
    // and the expression after it is copied without further quoting.
    EXPECT_EQ(tarn_orm::query::format_fields("task", query),
        "`task`.`name`, count(`task`.`id`) AS `id_count`, count(distinct `task`.`id`) AS `id_distinct`, "
        "sum(`session`.`usage_duration`) AS `usage_duration`, sum(`task`.`final_points`) AS `monthly_points`, "
        "sum(`task`.`n`) AS `total`");
}

} // namespace
