/*
 * Renders the filters, grouping, sort order and pagination of a query as SQL, checks the text, and
 * then runs WHERE clauses against a filled table to see which rows they select. Filters are a JSON
 * map whose $and, $or, $not and $nor entries hold lists of further maps, so rendering recurses and
 * has a depth limit. Entries that cannot be rendered are dropped with a warning, whereas empty
 * groups take their logical value. The text tests fix the exact form; the table test shows that
 * SQLite accepts it and what it means.
 */
#include <tarn_orm/query/filters.hpp>
#include <tarn_orm/query/projection.hpp>
#include <tarn_orm/schema/table.hpp>

#include <tarn_core/json/parse.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/json.hpp>
#include <support/task_fixture.hpp>
#include <test_support/nesting_bomb.hpp>

#include <limits>

namespace {

using tarn_orm::query::Query;
using tarn_orm::testing::json_of;
using tarn_orm::testing::map_of_json;
using tarn_orm::testing::TaskFixture;

// Leaves everything but the filters at the defaults of Query, so these cases carry grouping
// through $group and $having inside the map.
Query query_of(std::string_view filters)
{
    Query query;
    query.filters = map_of_json(filters);
    return query;
}

// The separator joins the items of the list, while the entries within one item are joined with AND
// whatever the separator is.
TEST(LogicalFilter, JoinsItemsAndTheirEntries)
{
    TaskFixture const fixture;
    struct Case {
        std::string_view items;
        std::string_view separator;
        std::string_view group;
    };
    // Parentheses appear once a group has more than one member, so { "p.x":1 } stays bare. $not
    // negates the AND of its items and $nor the OR of them. Entries follow key order, which puts
    // $or before p.x in the result. Items that are not objects, unknown columns and an $or without
    // a list contribute nothing.
    Case const cases[] = {
        { R"([{"p.x":1}])", " OR ", "`p`.`x` = 1" },
        { R"([{"p.x":1,"p.y":2}])", " OR ", "(`p`.`x` = 1 AND `p`.`y` = 2)" },
        { R"([{"p.x":1},{"p.y":2}])", " OR ", "(`p`.`x` = 1 OR `p`.`y` = 2)" },
        { R"([{"p.x":1,"p.y":2},{"p.y":2}])", " OR ", "((`p`.`x` = 1 AND `p`.`y` = 2) OR `p`.`y` = 2)" },
        { R"([{"$not":[{"p.x":1}]}])", " AND ", "(NOT `p`.`x` = 1)" },
        { R"([{"$not":[{"p.x":1},{"p.y":2}]}])", " AND ", "(NOT (`p`.`x` = 1 AND `p`.`y` = 2))" },
        { R"([{"$nor":[{"p.x":1},{"p.y":2}]}])", " AND ", "(NOT (`p`.`x` = 1 OR `p`.`y` = 2))" },
        { R"([{"p.x":1,"$or":[{"p.x":1},{"p.y":2}]}])", " AND ", "((`p`.`x` = 1 OR `p`.`y` = 2) AND `p`.`x` = 1)" },
        { "[]", " AND ", "" },
        { R"([1,"x",null])", " OR ", "" },
        { R"([{"nothing":1}])", " OR ", "" },
        { R"([{"$or":{"p.x":1}}])", " OR ", "" },
        { R"([{"name":"A"},{"task.name":"B"}])", " OR ", "(`name` = 'A' OR `task`.`name` = 'B')" },
        { R"j([{"name":{"$subquery":"(SELECT id FROM t)"}}])j", " AND ", "`name` = (SELECT id FROM t)" },
        // Empty nested groups follow the logical identities instead of leaving an empty member.
        { R"([{"$and":[],"p.x":1}])", " AND ", "`p`.`x` = 1" },
        { R"([{"$nor":[],"p.x":1}])", " AND ", "`p`.`x` = 1" },
        { R"([{"$or":[],"p.x":1}])", " AND ", "(FALSE AND `p`.`x` = 1)" },
        { R"([{"$not":[{"nothing":1}]}])", " AND ", "FALSE" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.items);
        auto const items = json_of(c.items);
        // In the last case the unknown column is dropped first, which leaves $not with an empty
        // AND; that counts as true, so its negation is FALSE.
        EXPECT_EQ(tarn_orm::query::format_logical_filter(fixture.model(), items.as_array(), c.separator), c.group);
    }
}

TEST(Filters, RendersWhereGroupByAndHaving)
{
    TaskFixture const fixture;
    struct Case {
        std::string_view filters;
        std::string_view clauses;
    };
    // $rand compares abs(random()) with the given share of 2^63: 0.5 gives 4611686018427387904 and
    // 0.25 gives half of that. For 1 the bound is 9223372036854775807, since 2^63 itself does not
    // fit a signed 64-bit integer. A numeric string works like a number, and "half" drops the
    // entry. $text needs both $fields and $search. $having has an effect only together with
    // $group.
    Case const cases[] = {
        { "{}", "" },
        { R"({"name":"A"})", "WHERE `name` = 'A'" },
        { R"({"score":2,"n":1})", "WHERE `n` = 1 AND `score` = 2" },
        { R"({"$or":[{"name":"A"},{"name":"B"}]})", "WHERE (`name` = 'A' OR `name` = 'B')" },
        { R"({"$or":[{"n":1,"score":2},{"name":"B"}]})", "WHERE ((`n` = 1 AND `score` = 2) OR `name` = 'B')" },
        { R"({"$not":[{"name":"A"}]})", "WHERE (NOT `name` = 'A')" },
        { R"({"$and":[{"name":"A"}],"n":3})", "WHERE `name` = 'A' AND `n` = 3" },
        { R"({"$nor":[{"name":"A"}]})", "" },
        { R"({"$and":[{"$nor":[{"name":"A"}]}]})", "WHERE (NOT `name` = 'A')" },
        { R"({"$rand":0.5})", "WHERE abs(random()) < 4611686018427387904" },
        { R"({"$rand":1})", "WHERE abs(random()) < 9223372036854775807" },
        { R"({"$rand":"0.25"})", "WHERE abs(random()) < 2305843009213693952" },
        { R"({"$rand":"half"})", "" },
        { R"({"$text":{"$fields":["title","body"],"$search":"it's"}})", "WHERE title, body MATCH 'it''s'" },
        { R"({"$text":{"$fields":"title, body","$search":"x"}})", "WHERE title, body MATCH 'x'" },
        { R"({"$text":{"$fields":["title"]}})", "" },
        { R"({"$text":"x"})", "" },
        { R"({"$and":{"name":"A"}})", "" },
        { R"j({"name":{"$subquery":"(SELECT name FROM t)"}})j", "WHERE `name` = (SELECT name FROM t)" },
        { R"({"nothing":1})", "" },
        { R"({"p.x":1})", "WHERE `p`.`x` = 1" },
        { R"({"name":"A","$group":"name, n"})", "WHERE `name` = 'A' GROUP BY `name`, `n`" },
        { R"({"$group":["name"],"$having":[{"n":3}]})", " GROUP BY `name` HAVING `n` = 3" },
        { R"({"$having":[{"n":3}]})", "" },
        // Empty groups: an empty AND is no condition, an empty OR (and NOT of an empty AND) is FALSE.
        { R"({"$and":[]})", "" },
        { R"({"$and":[],"name":"A"})", "WHERE `name` = 'A'" },
        { R"({"$or":[]})", "WHERE FALSE" },
        { R"({"$not":[]})", "WHERE FALSE" },
        { R"({"$or":[{"nothing":1}],"name":"A"})", "WHERE FALSE AND `name` = 'A'" },
        { R"({"$group":"name","$having":[]})", " GROUP BY `name`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.filters);
        // GROUP BY brings its own leading space, so the text starts with a blank when no WHERE
        // comes before it.
        EXPECT_EQ(tarn_orm::query::format_filters(fixture.model(), query_of(c.filters)), c.clauses);
    }
}

TEST(Filters, SortOrderAndPagination)
{
    using tarn_orm::query::Nulls;
    Query query;
    // A query without sort entries gives empty text, not a bare ORDER BY.
    EXPECT_EQ(tarn_orm::query::format_sort_order(query), "");
    // The flag selects DESC when true, and an entry without a nulls setting gets no NULLS clause,
    // which leaves the placement to the database.
    query.sort_order
        = { { "created_at", true, Nulls::Last }, { "name", false, std::nullopt }, { "task.n", false, Nulls::First } };
    EXPECT_EQ(tarn_orm::query::format_sort_order(query),
        "ORDER BY `created_at` DESC NULLS LAST, `name` ASC, `task`.`n` ASC NULLS FIRST");

    struct Page {
        std::uint64_t limit;
        std::uint64_t offset;
        std::string_view text;
    };
    // A limit of 0 and the largest unsigned value both mean no limit, and the offset is then
    // dropped too, as { 0, 5 } shows. One below the largest value is an ordinary limit again and
    // is cut to 9223372036854775807. The offset has no such special value: its maximum is cut in
    // the same way.
    Page const pages[] = {
        { 0, 5, "" },
        { std::numeric_limits<std::uint64_t>::max(), 0, "" },
        { 10, 20, "LIMIT 10 OFFSET 20" },
        { 3, 0, "LIMIT 3 OFFSET 0" },
        // SQLite refuses literals past the signed 64-bit range.
        { 9223372036854775808ULL, 0, "LIMIT 9223372036854775807 OFFSET 0" },
        { std::numeric_limits<std::uint64_t>::max() - 1, 0, "LIMIT 9223372036854775807 OFFSET 0" },
        { 1, std::numeric_limits<std::uint64_t>::max(), "LIMIT 1 OFFSET 9223372036854775807" },
        { 9223372036854775807ULL, 9223372036854775807ULL, "LIMIT 9223372036854775807 OFFSET 9223372036854775807" },
    };
    for (auto const& page : pages) {
        SCOPED_TRACE(page.text);
        // The query is reused with the sort order from above still set, so this also shows that
        // pagination text does not include it.
        query.limit = page.limit;
        query.offset = page.offset;
        EXPECT_EQ(tarn_orm::query::format_pagination(query), page.text);
    }
}

TEST(Filters, BadInputRendersSafelyAndWarns)
{
    TaskFixture const fixture;
    struct Case {
        std::string_view filters;
        std::string_view clauses;
        std::size_t warnings;
    };
    // Warnings count dropped parts: the $or list loses 5 and "x" and warns twice. Input that can
    // be escaped is kept without a warning, so quotes in a value are doubled, and so is the
    // backtick in a $group name. A backtick in a filter key, by contrast, drops that entry.
    Case const cases[] = {
        { R"({"bad`key.x":1,"name":"A"})", "WHERE `name` = 'A'", 1 },
        { R"({"extra.ta'g":"x"})", "", 1 },
        { R"({"name":{"$weird":"x"}})", "", 1 },
        { R"({"$or":[5,"x",{"name":"A"}]})", "WHERE `name` = 'A'", 2 },
        { R"({"n":{"$in":"1,2"}})", "", 1 },
        { R"({"name":"it's' OR '1'='1"})", "WHERE `name` = 'it''s'' OR ''1''=''1'", 0 },
        { R"({"$group":"na`me"})", " GROUP BY `na``me`", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.filters);
        // The sink has to exist before rendering starts, and a new one per case keeps the counts
        // separate.
        tarn_core::trace::CaptureSink capture;
        EXPECT_EQ(tarn_orm::query::format_filters(fixture.model(), query_of(c.filters)), c.clauses);
        EXPECT_EQ(capture.events_of("tarn_orm::query").size(), c.warnings);
    }
}

TEST(Filters, GroupsNestedTooDeepMatchNothingAndWarn)
{
    TaskFixture const fixture;
    // Groups within groups, as deep as the JSON reader lets a map nest; each level negated, so a cut that dropped
    // only the inner part would flip what the filter selects.
    auto const nested
        = [](std::size_t levels) { return test_support::nested(R"({"$not":[)", R"({"name":"A"})", "]}", levels); };
    struct Case {
        std::size_t levels;
        bool cut;
    };
    // 32 levels is the deepest nesting that still renders in full and 33 the first that is cut.
    // 255 shows that much deeper input ends the same way as 33.
    for (auto const c : { Case { 32, false }, Case { 33, true }, Case { 255, true } }) {
        SCOPED_TRACE(c.levels);
        tarn_core::trace::CaptureSink capture;
        auto const clauses = tarn_orm::query::format_filters(fixture.model(), query_of(nested(c.levels)));
        // Counts the negations in the text, resuming each search one character after the last hit.
        auto const nots = [&] {
            std::size_t count = 0;
            for (auto at = clauses.find("NOT "); at != std::string::npos; at = clauses.find("NOT ", at + 1))
                ++count;
            return count;
        }();
        if (c.cut) {
            // FALSE stands in for the group that is too deep. With 32 negations around it, an even
            // number, the whole clause remains false and selects no rows.
            EXPECT_NE(clauses.find("FALSE"), std::string::npos);
            // The innermost condition must be gone completely, since a leftover would select rows
            // by a filter that was only partly applied.
            EXPECT_EQ(clauses.find("`name`"), std::string::npos) << clauses;
            EXPECT_EQ(nots, 32U);
            // Rendering stops at the cut, so even 255 levels give one warning and not one for each
            // level beyond the limit.
            EXPECT_EQ(capture.events_of("tarn_orm::query").size(), 1U);
        } else {
            EXPECT_NE(clauses.find("`name` = 'A'"), std::string::npos);
            EXPECT_EQ(nots, 32U);
            EXPECT_TRUE(capture.events_of("tarn_orm::query").empty());
        }
    }
    // A megabyte of nesting never reaches the filters: the JSON reader refuses it.
    auto const bomb = tarn_core::json::parse(test_support::nesting_bomb(R"({"$and":[)", "{}", "]}"));
    ASSERT_TRUE(bomb.is_error());
}

// Every rendered WHERE clause runs against a real table and selects the expected rows.
TEST(Filters, SelectTheExpectedRowsOfARealTable)
{
    // The cases only read, so unlike a series of updates they can be reordered or extended freely.
    TaskFixture fixture;
    auto const* pool = fixture.fill();
    ASSERT_NE(pool, nullptr);
    struct Case {
        std::string_view filters;
        std::vector<std::string> names;
    };
    // Names are listed alphabetically, and the vectors are compared element by element, so a new
    // case has to keep that order.
    std::vector<std::string> const all { "alpha", "beta", "delta", "epsilon", "gamma" };
    std::vector<std::string> const none;
    // In the n column alpha has 1, beta 2, gamma 3, delta 0 and epsilon NULL. Epsilon is therefore
    // absent from {"$nin":[1]} and from $not with $ge 2: a comparison with NULL is neither true
    // nor false, and WHERE keeps only true. In "1,3,x" the part that is no number is ignored.
    // Comma lists on name, tags and title match when one part does, so "fox,lazy" finds two rows.
    // The partial date "2024-02" covers that whole month, while two dates in one string form a
    // range.
    Case const cases[] = {
        { "{}", all },
        { R"({"name":"alpha"})", { "alpha" } },
        { R"({"name":"alpha,beta"})", { "alpha", "beta" } },
        { R"({"name":{"$like":"%a"}})", { "alpha", "beta", "delta", "gamma" } },
        { R"({"name":{"$ilike":"ALPHA"}})", { "alpha" } },
        { R"({"task.name":"beta"})", { "beta" } },
        { R"({"n":{"$gt":1,"$lt":3}})", { "beta" } },
        { R"({"n":"nonzero"})", { "alpha", "beta", "gamma" } },
        { R"({"n":"1,3,x"})", { "alpha", "gamma" } },
        { R"({"n":null})", { "epsilon" } },
        { R"({"n":"not_null"})", { "alpha", "beta", "delta", "gamma" } },
        { R"({"n":{"$in":[1,2]}})", { "alpha", "beta" } },
        { R"({"n":{"$in":[]}})", none },
        { R"({"n":{"$nin":[]}})", all },
        { R"({"n":{"$nin":[1]}})", { "beta", "delta", "gamma" } },
        { R"({"n":{"$betw":[1,2]}})", { "alpha", "beta" } },
        { R"({"n":{"$betw":"2,3"}})", { "beta", "gamma" } },
        { R"j({"task.n":{"$subquery":"(SELECT 2)"}})j", { "beta" } },
        { R"({"score":2.5})", { "beta" } },
        { R"({"tags":"red"})", { "alpha", "delta" } },
        { R"({"tags":"red,green"})", { "alpha", "beta", "delta" } },
        { R"({"tags":["blue","green"]})", { "alpha", "beta" } },
        { R"({"tags":[]})", none },
        { R"({"tags":"nonempty"})", { "alpha", "beta", "delta" } },
        { R"({"tags":{"$size":2}})", { "alpha" } },
        { R"({"points":[2]})", { "alpha", "delta" } },
        { R"({"points":"3,5"})", { "beta", "delta" } },
        { R"({"points":["1"]})", { "alpha" } },
        { R"({"extra":{"tag":"x"}})", { "alpha", "delta" } },
        { R"({"extra.tag":"x"})", { "alpha", "delta" } },
        { R"({"extra.k":{"$gt":1}})", { "beta", "delta" } },
        { R"({"extra.k":"2"})", { "beta" } },
        { R"({"extra.a.b":1})", { "alpha" } },
        { R"({"extra.tag":{"$in":["x","y"]}})", { "alpha", "beta", "delta" } },
        { R"({"extra.tag":{"$nin":[]}})", all },
        { R"({"extra.tag":null})", { "epsilon", "gamma" } },
        { R"({"done":true})", { "alpha", "gamma" } },
        { R"({"done":false})", { "beta", "delta", "epsilon" } },
        { R"({"due":"2024"})", { "alpha", "beta" } },
        { R"({"due":"2024-02"})", { "beta" } },
        { R"({"at":"2024-01-15"})", { "alpha" } },
        { R"({"at":"2024-01-01,2024-02-01"})", { "alpha" } },
        { R"({"clock":"09"})", { "alpha" } },
        { R"({"clock":"10:00"})", { "beta" } },
        { R"({"title":"fox"})", { "alpha" } },
        { R"({"title":"fox,lazy"})", { "alpha", "beta" } },
        { R"({"title":"it's"})", { "beta" } },
        { R"({"title":"empty"})", { "delta", "epsilon", "gamma" } },
        { R"({"title":"nonempty"})", { "alpha", "beta" } },
        { R"({"$or":[{"name":"alpha"},{"n":3}]})", { "alpha", "gamma" } },
        { R"({"$and":[{"n":{"$ge":1}}],"name":"beta"})", { "beta" } },
        { R"({"$not":[{"n":{"$ge":2}}]})", { "alpha", "delta" } },
        { R"({"$or":[{"$nor":[{"n":1},{"n":2}]},{"name":"alpha"}]})", { "alpha", "delta", "gamma" } },
        { R"({"$and":[{"task.tags":"blue"}]})", { "alpha" } },
        { R"({"$or":[]})", none },
        { R"({"$and":[]})", all },
        { R"({"$not":[]})", none },
        { R"({"$and":[{"$nor":[]}]})", all },
        { R"({"$rand":0})", none },
        { R"({"$group":"name","$having":[{"n":{"$gt":1}}]})", { "beta", "gamma" } },
        // Bad input renders safely: the offending entry is dropped, the rest selects as usual.
        { R"({"bad`key.x":1,"name":"alpha"})", { "alpha" } },
        { R"({"extra.ta'g')) OR 1=1 --":"x"})", all },
        { R"({"name":{"$weird":"x","$eq":"beta"}})", { "beta" } },
        { R"({"$or":[5,"x",{"name":"alpha"}]})", { "alpha" } },
        { R"({"n":{"$in":"1,2"}})", all },
        { R"({"n":{"$betw":[1]}})", all },
        { R"({"name":"it's' OR '1'='1"})", none },
    };
    // Where a dropped entry was the only one, no condition is left and all rows come back, as with
    // {"$in":"1,2"}. An empty $in list is valid input and selects none.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.filters);
        auto const query = query_of(c.filters);
        // DISTINCT limits the check to which names are selected, not how often. The table source
        // and the filters are rendered from the same query.
        auto const sql = "SELECT DISTINCT `task`.`name` FROM "
            + tarn_orm::schema::format_table_source(fixture.model(), query) + " "
            + tarn_orm::query::format_filters(fixture.model(), query) + ";";
        // The statement is added to the failure message because the trace above shows only the
        // JSON filters.
        EXPECT_EQ(TaskFixture::texts(*pool, sql), c.names) << sql;
    }
}

} // namespace
