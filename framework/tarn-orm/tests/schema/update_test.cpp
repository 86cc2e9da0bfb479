/*
 * Checks updates of one row, updates of many rows and deletes, on a filled SQLite table. Each call
 * gets a query for the rows and, for updates, a mutation for the values. It returns a context with
 * the SQL sent, the affected rows and the success flag. The tests compare that SQL exactly, then
 * read the table directly to see which rows changed. Within a test the calls build on each other,
 * so their order matters.
 */
#include <tarn_orm/schema/update.hpp>

#include <support/json.hpp>
#include <support/task_fixture.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

namespace {

using tarn_orm::mutation::Mutation;
using tarn_orm::query::Query;
using tarn_orm::testing::event_lines;
using tarn_orm::testing::map_of_json;
using tarn_orm::testing::TaskFixture;

Query query_of(std::string_view filters)
{
    Query query;
    query.filters = map_of_json(filters);
    return query;
}

// Fills in the updates only; the first member stays empty.
Mutation mutation_of(std::string_view updates)
{
    return { {}, map_of_json(updates) };
}

// Keeps the order of the events and drops the DEBUG lines, so a comparison shows just the outcome,
// failure and warning lines.
std::vector<std::string> non_debug_lines(tarn_core::trace::CaptureSink const& capture)
{
    std::vector<std::string> lines;
    for (auto const& line : event_lines(capture, "tarn_")) {
        if (!line.starts_with("DEBUG"))
            lines.push_back(line);
    }
    return lines;
}

// The single row is chosen by an inner SELECT with LIMIT 1, and the outer UPDATE goes by its id.
TEST(UpdateOne, ChangesTheFirstSelectedRowOnly)
{
    TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);

    auto query = query_of("{}");
    auto context
        = TARN_ASSERT_OK(tarn_orm::schema::update_one(fixture.model(), query, mutation_of(R"({"$inc":{"n":10}})")));
    EXPECT_EQ(context.query(),
        "UPDATE `task` AS `task` SET `n` = 10 + `n` WHERE id IN (SELECT id FROM `task` AS `task`   "
        "LIMIT 1);");
    EXPECT_EQ(context.rows_affected(), 1U);
    EXPECT_TRUE(context.success());
    EXPECT_FALSE(context.last_insert_id().has_value());

    query = query_of(R"({"n":{"$ge":0}})");
    // The first call added 10 to one row, which lifts alpha to the top of this descending order.
    // The title check below therefore also shows which row the first call changed.
    query.sort_order = { { "n", true, std::nullopt } };
    context = TARN_ASSERT_OK(tarn_orm::schema::update_one(fixture.model(), query, mutation_of(R"({"title":"top"})")));
    EXPECT_EQ(context.query(),
        "UPDATE `task` AS `task` SET `title` = 'top' WHERE id IN (SELECT id FROM `task` AS `task` "
        "WHERE `n` >= 0 ORDER BY `n` DESC LIMIT 1);");
    EXPECT_EQ(TaskFixture::texts(*pool, "SELECT name FROM task WHERE title = 'top';"),
        (std::vector<std::string> { "alpha" }));

    // With a json_each join the outer UPDATE names the table alone.
    context = TARN_ASSERT_OK(
        tarn_orm::schema::update_one(fixture.model(), query_of(R"({"tags":"green"})"), mutation_of(R"({"score":9})")));
    // The inner select has to say `task`.id here, because json_each has an `id` column as well and
    // a bare name would be ambiguous.
    EXPECT_EQ(context.query(),
        "UPDATE `task` AS `task` SET `score` = 9 WHERE id IN (SELECT `task`.id FROM `task` AS `task`, "
        "json_each(`task`.`tags`) WHERE (json_each.value = 'green')  LIMIT 1);");
    EXPECT_EQ(context.rows_affected(), 1U);
    EXPECT_EQ(
        TaskFixture::texts(*pool, "SELECT name FROM task WHERE score = 9;"), (std::vector<std::string> { "beta" }));

    tarn_core::trace::CaptureSink capture;
    context = TARN_ASSERT_OK(
        tarn_orm::schema::update_one(fixture.model(), query_of(R"({"name":"none"})"), mutation_of(R"({"n":1})")));
    // Matching no row is a success with a count of 0, not an error.
    EXPECT_EQ(context.rows_affected(), 0U);
    EXPECT_TRUE(context.success());
    EXPECT_EQ(non_debug_lines(capture),
        (std::vector<std::string> { "INFO tarn_core::model::hook no rows affected or fetched" }));
}

// LIMIT 1 picks one id, but the outer UPDATE changes every row with that id. The limit thus holds
// only where ids are unique, and a higher count is found after the statement has run.
TEST(UpdateOne, TwoRowsWithOneKeyFailAfterTheFailureLog)
{
    TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    // `twin` declares no primary key, so both rows can have the id `x`.
    TARN_ASSERT_OK(tarn_orm::executor::execute(*pool,
        "CREATE TABLE `twin` (`id` TEXT, `name` TEXT, `n` INTEGER); INSERT INTO `twin` VALUES ('x', 'a', 1), "
        "('x', 'b', 2);"));
    auto query = query_of("{}");
    // The extra sends the task model's query to the other table.
    query.extra.insert_or_assign("table_name", "twin");
    tarn_core::trace::CaptureSink capture;
    auto const updated = tarn_orm::schema::update_one(fixture.model(), query, mutation_of(R"({"$inc":{"n":1}})"));
    ASSERT_TRUE(updated.is_error());
    EXPECT_EQ(updated.error().message(), "2 rows are affected while it is expected to affect at most 1 row");
    EXPECT_EQ(updated.error().source(), nullptr);
    // The outcome is logged first, since the statement itself worked. The failure and the warning
    // follow once the count of 2 is checked.
    EXPECT_EQ(non_debug_lines(capture),
        (std::vector<std::string> { "INFO tarn_core::model::hook 2 rows affected or fetched",
            "ERROR tarn_core::model::context fail to update the models in the table",
            "WARN tarn_orm::schema 2 rows are affected while it is expected to affect at most 1 row" }));
    // Nothing is undone.
    EXPECT_EQ(TaskFixture::texts(*pool, "SELECT n FROM twin;"), (std::vector<std::string> { "2", "3" }));
}

// Neither entry turns into an assignment, so WHERE comes straight after SET and the database
// rejects the statement. No outcome or failure line is logged.
TEST(UpdateOne, AnEmptySetListIsTheDatabasesErrorWithoutAfterHooks)
{
    TaskFixture fixture;
    ASSERT_NE(fixture.fill(), nullptr);
    tarn_core::trace::CaptureSink capture;
    auto const updated
        = tarn_orm::schema::update_one(fixture.model(), query_of("{}"), mutation_of(R"({"locked":"x","nothing":1})"));
    ASSERT_TRUE(updated.is_error());
    EXPECT_EQ(updated.error().message(), "near \"WHERE\": syntax error");
    EXPECT_TRUE(non_debug_lines(capture).empty());
}

// Without filters the UPDATE covers the table directly. With a JSON join it needs a subquery, this
// time without a limit.
TEST(UpdateMany, ChangesEverySelectedRow)
{
    TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    auto context = TARN_ASSERT_OK(
        tarn_orm::schema::update_many(fixture.model(), query_of("{}"), mutation_of(R"({"$max":{"n":1}})")));
    EXPECT_EQ(context.query(), "UPDATE `task` AS `task` SET `n` = MAX(1, `n`) ;");
    // All five rows count as affected, including those whose value MAX left as it was.
    EXPECT_EQ(context.rows_affected(), 5U);
    EXPECT_TRUE(context.success());

    // A row with both tags is still raised only once, since IN merely tests whether its id is in
    // the list. The operator's assignment comes before the plain one, although `title` is given
    // first.
    context = TARN_ASSERT_OK(tarn_orm::schema::update_many(
        fixture.model(), query_of(R"({"tags":"red,blue"})"), mutation_of(R"({"title":"warm","$inc":{"n":1}})")));
    EXPECT_EQ(context.query(),
        "UPDATE `task` AS `task` SET `n` = 1 + `n`, `title` = 'warm' WHERE id IN (SELECT `task`.id FROM `task` AS "
        "`task`, json_each(`task`.`tags`) WHERE (json_each.value = 'red' OR json_each.value = 'blue'));");
    EXPECT_EQ(context.rows_affected(), 2U);
    // Joins name and number into one text: both rows stood at 1 after the first update and are now
    // at 2.
    EXPECT_EQ(TaskFixture::texts(*pool, "SELECT name || n FROM task WHERE title = 'warm';"),
        (std::vector<std::string> { "alpha2", "delta2" }));
}

// A plain filter goes straight into the DELETE, while a join, sort order and limit move into a
// subquery on the id.
TEST(DeleteMany, DeletesTheSelectedRows)
{
    TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    auto context = TARN_ASSERT_OK(tarn_orm::schema::delete_many(fixture.model(), query_of(R"({"name":"gamma"})")));
    EXPECT_EQ(context.query(), "DELETE FROM `task` AS `task` WHERE `name` = 'gamma';");
    EXPECT_EQ(context.rows_affected(), 1U);

    auto query = query_of(R"({"tags":"red"})");
    query.sort_order = { { "name", false, std::nullopt } };
    query.limit = 1;
    // Alpha comes first by name among the rows tagged red, so it alone is deleted. The offset was
    // not set and is written out as 0.
    context = TARN_ASSERT_OK(tarn_orm::schema::delete_many(fixture.model(), query));
    EXPECT_EQ(context.query(),
        "DELETE FROM `task` AS `task` WHERE id IN (SELECT `task`.id FROM `task` AS `task`, json_each(`task`.`tags`) "
        "WHERE (json_each.value = 'red') ORDER BY `name` ASC LIMIT 1 OFFSET 0);");
    EXPECT_EQ(context.rows_affected(), 1U);
    // Gamma went with the first call and alpha with the second, which leaves three of the five
    // rows.
    EXPECT_EQ(
        TaskFixture::texts(*pool, "SELECT name FROM task;"), (std::vector<std::string> { "beta", "delta", "epsilon" }));
}

} // namespace
