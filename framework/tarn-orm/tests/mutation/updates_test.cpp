/*
 * Turns mutations into the SET list of an UPDATE, first compared as text and then executed against
 * a filled table whose values are read back. Text and execution both go through format_updates,
 * which drops what the model does not let it write. The executed cases share one table and build
 * on each other's results, so their order is part of the test.
 */
#include <tarn_orm/mutation/updates.hpp>

#include <support/json.hpp>
#include <support/task_fixture.hpp>
#include <tarn_orm/query/filters.hpp>
#include <tarn_orm/schema/table.hpp>

#include <tarn_core/json/write.hpp>

#include <gtest/gtest.h>

namespace {

using tarn_orm::mutation::format_updates;
using tarn_orm::mutation::Mutation;
using tarn_orm::testing::map_of_json;
using tarn_orm::testing::TaskFixture;

// An empty field list means no restriction; a filled one limits the update to the named columns.
Mutation mutation_of(std::string_view updates, std::vector<std::string> fields = {})
{
    return { std::move(fields), map_of_json(updates) };
}

TEST(Updates, RendersTheSetList)
{
    TaskFixture const fixture(true);
    struct Case {
        Mutation mutation;
        std::string_view set;
    };
    // Assignments come out in key order, not as written: $max, then $mul, then name. An operator
    // whose operand is not an object, such as "$inc":5, adds nothing. With the field list { "n",
    // "locked" }, name and score are left out because they are not listed, and locked is left out
    // although it is. A $subquery is inserted unquoted when it is a string; with the number 5 the
    // whole object is stored as JSON text instead.
    Case const cases[] = {
        { mutation_of(R"({"name":"Completed"})"), "`name` = 'Completed'" },
        { mutation_of(R"({"$inc":{"n":1}})"), "`n` = 1 + `n`" },
        { mutation_of(R"({"$min":{"score":2,"n":1}})"), "`n` = MIN(1, `n`), `score` = MIN(2, `score`)" },
        { mutation_of(R"({"name":"x","$mul":{"n":2},"$max":{"score":1.5}})"),
            "`score` = MAX(1.5, `score`), `n` = 2 * `n`, `name` = 'x'" },
        { mutation_of(R"({"$inc":5,"$max":"x","name":"a"})"), "`name` = 'a'" },
        { mutation_of(R"({"locked":"x","nothing":1,"project.name":"x","$inc":{"locked":1,"project.n":1}})"), "" },
        { mutation_of(R"({"task.name":"x","app_task.n":2})"), "`n` = 2, `name` = 'x'" }, // the SET target is the column
        { mutation_of(R"({"name":"x","n":2,"locked":"y","$inc":{"n":1,"score":1}})", { "n", "locked" }),
            "`n` = 1 + `n`, `n` = 2" },
        { mutation_of(R"j({"n":{"$subquery":"(SELECT max(n) FROM task)"}})j"), "`n` = (SELECT max(n) FROM task)" },
        { mutation_of(R"({"extra":{"$subquery":5}})"), "`extra` = '{\"$subquery\":5}'" },
        { mutation_of(R"({"name":null})"), "`name` = NULL" },
        { mutation_of(R"({"name":"null","title":"not_null"})"), "`name` = 'null', `title` = 'not_null'" },
        { mutation_of(R"({"tags":["a","it's"],"done":true,"extra":{"k":"v"}})"),
            "`done` = TRUE, `extra` = '{\"k\":\"v\"}', `tags` = json_array('a','it''s')" },
        { mutation_of("{}"), "" },
    };
    for (auto const& c : cases) {
        // Some cases expect empty text, so the trace shows the input map, which tells the cases
        // apart.
        SCOPED_TRACE(tarn_core::json::write(c.mutation.updates));
        EXPECT_EQ(format_updates(fixture.model(), c.mutation), c.set);
    }
}

TEST(Updates, SkipsReadOnlyAndForeignColumns)
{
    TaskFixture const fixture(true);
    // A non-null result means the column may be written, under its bare name or qualified with the
    // table name. Null covers three different reasons below: a read-only column, another model's
    // column and a path into a JSON column.
    EXPECT_NE(tarn_orm::mutation::skip_read_only_columns(fixture.model(), "name"), nullptr);
    EXPECT_NE(tarn_orm::mutation::skip_read_only_columns(fixture.model(), "app_task.name"), nullptr);
    EXPECT_EQ(tarn_orm::mutation::skip_read_only_columns(fixture.model(), "locked"), nullptr);
    EXPECT_EQ(tarn_orm::mutation::skip_read_only_columns(fixture.model(), "user.name"), nullptr);
    EXPECT_EQ(tarn_orm::mutation::skip_read_only_columns(fixture.model(), "task.extra.tag"), nullptr);
}

// Every SET list runs in an UPDATE against a real table and stores the expected values.
TEST(Updates, StoreTheExpectedValuesInARealTable)
{
    TaskFixture fixture;
    // The one pool serves the whole loop and nothing resets the rows between cases.
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    struct Case {
        std::string_view filters;
        Mutation mutation;
        std::string_view read;
        std::vector<std::string> stored;
        std::string_view read_where = {}; // the filters when empty
    };
    // Alpha starts with n at 1 and beta at 2, so the first two cases bring both to 6 (1 + 5 and 2
    // * 3), and that is why the $in case updates two rows. Gamma goes from 3 to 2 and then to 10,
    // which the epsilon subquery later finds as the maximum. For delta, adding 1 to a NULL score
    // leaves it NULL, as SQL arithmetic does. Moving or adding a case can change the expected
    // values of those after it.
    Case const cases[] = {
        { R"({"name":"alpha"})", mutation_of(R"({"$inc":{"n":5}})"), "n", { "6" } },
        { R"({"name":"beta"})", mutation_of(R"({"$mul":{"n":3}})"), "n", { "6" } },
        { R"({"name":"gamma"})", mutation_of(R"({"$min":{"n":2}})"), "n", { "2" } },
        { R"({"name":"gamma"})", mutation_of(R"({"$max":{"n":10}})"), "n", { "10" } },
        { R"({"name":"delta"})", mutation_of(R"({"$max":{"n":-1},"$inc":{"score":1}})"),
            "coalesce(n, 'x') || '|' || coalesce(score, 'null')", { "0|null" } },
        { R"({"n":{"$in":[6]}})", mutation_of(R"({"$inc":{"n":1},"task.title":"six"})"), "title", { "six", "six" },
            "WHERE `title` = 'six'" },
        { R"({"name":"epsilon"})", mutation_of(R"j({"n":{"$subquery":"(SELECT max(n) FROM task)"}})j"), "n", { "10" } },
        { R"({"name":"alpha"})", mutation_of(R"({"tags":["a","it's"],"done":false,"extra":{"k":"v"}})"),
            "tags || extra || done", { "[\"a\",\"it's\"]{\"k\":\"v\"}0" } },
        { R"({"name":"alpha"})", mutation_of(R"({"locked":"changed","project.name":"x","name":"it's"})"),
            "name || locked", { "it'sL" }, "WHERE `id` = '00000000-0000-7000-8000-000000000001'" },
        { R"({"task.name":"beta"})", mutation_of(R"({"$inc":{"n":1,"locked":1}})", { "n" }), "n || locked",
            { "8L" } }, // 2 * 3, + 1 with alpha, + 1
    };
    for (auto const& c : cases) {
        tarn_orm::query::Query query;
        query.filters = map_of_json(c.filters);
        auto const set = format_updates(fixture.model(), c.mutation);
        auto const filters = tarn_orm::query::format_filters(fixture.model(), query);
        auto const sql = "UPDATE " + tarn_orm::schema::format_table_source(fixture.model(), query) + " SET " + set + " "
            + filters + ";";
        SCOPED_TRACE(sql);
        TARN_ASSERT_OK(tarn_orm::executor::execute(*pool, sql));
        // Reading back with the update's own filter fails once the update changes the filtered
        // column: after n goes from 6 to 7, {"$in":[6]} no longer finds those rows. Such cases
        // bring their own WHERE.
        auto const after = c.read_where.empty() ? filters : std::string(c.read_where);
        // Values are compared as text, so the number 6 is expected as "6" and a stored FALSE as
        // "0".
        EXPECT_EQ(TaskFixture::texts(*pool, "SELECT " + std::string(c.read) + " FROM `task` AS `task` " + after + ";"),
            c.stored);
    }
}

} // namespace
