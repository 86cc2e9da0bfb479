/*
 * Renders one filter key with its JSON value as an SQL condition and looks up which column a key
 * names. The first part of a dotted key decides the form: a JSON column leads to json_extract with
 * a path, anything else to a quoted qualified name, and the value is then written by the rules of
 * that form. Keys that cannot be rendered yield empty text and a warning, which the tests read
 * through a trace sink.
 */
#include <tarn_orm/query/condition.hpp>

#include <support/json.hpp>
#include <support/task_fixture.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

namespace {

using tarn_orm::query::format_condition;
using tarn_orm::testing::json_of;
using tarn_orm::testing::TaskFixture;

// The value is JSON source text, so a string carries its own quotes: R"("42")" is a string and
// "42" is a number.
struct Case {
    std::string_view key;
    std::string_view value;
    std::string_view condition;
};

// In extra.a.b the column is extra and the path is '$.a.b'. The key name.first also starts with a
// column, but not a JSON one, so both parts are quoted as names.
TEST(Condition, JsonPathsAndQualifiedNames)
{
    TaskFixture const fixture;
    // On a JSON path, a string that reads as a plain number or boolean is written without quotes,
    // so "42" becomes 42 and "1.50" keeps its digits. "007" and "+5" are not valid JSON numbers
    // and remain quoted text, and "-0" turns into 0. Several operators on one key are joined with
    // AND inside parentheses, in key order: $ge comes before $lt even when written after it. A
    // $subquery is plain text on a JSON path but is inserted as a query after a qualified name.
    Case const cases[] = {
        { "extra.tag", R"("x")", "json_extract(`task`.`extra`, '$.tag') = 'x'" },
        { "extra.a.b", "1", "json_extract(`task`.`extra`, '$.a.b') = 1" },
        { "extra.list[0]", "1", "json_extract(`task`.`extra`, '$.list[0]') = 1" },
        { "extra.tag", "null", "json_extract(`task`.`extra`, '$.tag') IS NULL" },
        { "extra.tag", R"("not_null")", "json_extract(`task`.`extra`, '$.tag') IS NOT NULL" },
        { "extra.tag", R"({"$ne":null})", "json_extract(`task`.`extra`, '$.tag') IS NULL" },
        { "extra.done", "true", "json_extract(`task`.`extra`, '$.done') = TRUE" },
        { "extra.done", R"("true")", "json_extract(`task`.`extra`, '$.done') = true" },
        { "extra.done", R"({"$ne":true})", "json_extract(`task`.`extra`, '$.done') = TRUE" },
        { "extra.n", R"("42")", "json_extract(`task`.`extra`, '$.n') = 42" },
        { "extra.n", R"("1.50")", "json_extract(`task`.`extra`, '$.n') = 1.50" },
        { "extra.n", R"("-0")", "json_extract(`task`.`extra`, '$.n') = 0" },
        { "extra.n", R"("007")", "json_extract(`task`.`extra`, '$.n') = '007'" },
        { "extra.n", R"("+5")", "json_extract(`task`.`extra`, '$.n') = '+5'" },
        { "extra.n", R"("it's")", "json_extract(`task`.`extra`, '$.n') = 'it''s'" },
        { "extra.tags", "[1,2]", "json_extract(`task`.`extra`, '$.tags') = '[1,2]'" },
        { "extra.n", R"({"$gt":1,"$lt":5})",
            "(json_extract(`task`.`extra`, '$.n') > 1 AND json_extract(`task`.`extra`, '$.n') < 5)" },
        { "extra.n", R"({"$lt":5,"$ge":1})",
            "(json_extract(`task`.`extra`, '$.n') >= 1 AND json_extract(`task`.`extra`, '$.n') < 5)" },
        { "extra.tag", R"j({"$subquery":"(SELECT 1)"})j", "json_extract(`task`.`extra`, '$.tag') = '(SELECT 1)'" },
        { "task.extra.tag", R"("x")", "`task`.`extra`.`tag` = 'x'" }, // a JSON path carries no qualifier
        { "project.name", R"("x")", "`project`.`name` = 'x'" },
        { "project.name", "5", "`project`.`name` = 5" },
        { "project.name", "null", "`project`.`name` = null" },
        { "project.name", R"("null")", "`project`.`name` = 'null'" },
        { "project.name", R"({"$like":"x"})", "`project`.`name` = 'x'" },
        { "project.id", R"j({"$in":{"$subquery":"(SELECT id FROM p)"}})j", "`project`.`id` IN (SELECT id FROM p)" },
        { "project.id", R"j({"$subquery":"(SELECT id FROM p)"})j", "`project`.`id` = (SELECT id FROM p)" },
        { "name.first", R"("x")", "`name`.`first` = 'x'" },
        { "other.extra.tag", R"("x")", "`other`.`extra`.`tag` = 'x'" },
        { "project.name", "{}", "" },
        { "extra.tag", "{}", "" },
        // Value lists and safe literals.
        { "extra.tag", R"({"$in":["x","it's",2]})", "json_extract(`task`.`extra`, '$.tag') IN ('x', 'it''s', 2)" },
        { "project.n", R"({"$nin":[1,null,true]})", "`project`.`n` NOT IN (1, NULL, TRUE)" },
        { "project.n", R"({"$in":[]})", "FALSE" },
        { "extra.n", R"({"$nin":[]})", "TRUE" },
        { "project.tags", R"(["a] OR 1=1 --"])", "`project`.`tags` = '[\"a] OR 1=1 --\"]'" },
        { "project.tags", R"({"$eq":{"a":"b'c"}})", "`project`.`tags` = '{\"a\":\"b''c\"}'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::string(c.value));
        // Empty inputs differ: an empty object gives no condition at all, an empty $in list gives
        // FALSE because nothing can be a member, and an empty $nin list gives TRUE.
        EXPECT_EQ(format_condition(fixture.model(), c.key, json_of(c.value)), c.condition);
    }
}

TEST(Condition, KeysThatCouldChangeTheStatementDropWithAWarning)
{
    TaskFixture const fixture;
    // A quote, a backtick or an empty part makes the whole key unusable, since it would end up
    // inside a quoted name or path. A bad operand costs less: where $in gets a string instead of a
    // list, that operator alone is dropped and the $ne beside it still renders.
    Case const cases[] = {
        { "extra.ta'g", R"("x")", "" },
        { "extra.a') OR 1=1 --", "1", "" },
        { "extra.", "1", "" },
        { "p.x`y", "1", "" },
        { "p.x'y", "1", "" },
        { "p..x", "1", "" },
        { "p.x", R"({"$in":"1,2"})", "" },
        { "extra.tag", R"({"$in":"x","$ne":"y"})", "json_extract(`task`.`extra`, '$.tag') <> 'y'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        // A new sink for each case keeps the count below from including warnings of earlier cases.
        tarn_core::trace::CaptureSink capture;
        EXPECT_EQ(format_condition(fixture.model(), c.key, json_of(c.value)), c.condition);
        // Exactly one warning is expected even where part of the condition survives.
        EXPECT_EQ(capture.events_of("tarn_orm::query").size(), 1U);
    }
}

TEST(Condition, FindsColumnsBareOrQualifiedByModelOrTable)
{
    TaskFixture const fixture(true);
    struct Lookup {
        std::string_view key;
        char const* column;
    };
    // A null column stands for "not found". The key task.extra.tag finds nothing although extra is
    // a column, because the lookup takes a name with at most one qualifier and does not follow
    // JSON paths.
    Lookup const cases[] = {
        { "name", "name" },
        { "task.name", "name" },
        { "app_task.name", "name" },
        { "project.name", nullptr },
        { "task.extra.tag", nullptr },
        { "nothing", nullptr },
        { "", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const* found = tarn_orm::query::find_column(fixture.model(), c.key);
        if (c.column == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        // The assertion ends the test on null, before the next line reads through the pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, c.column);
    }
}

} // namespace
