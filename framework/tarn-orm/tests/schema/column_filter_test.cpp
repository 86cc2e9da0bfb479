/*
 * Checks how a JSON filter value for a column becomes an SQL condition, chosen by the column's
 * type group, its extra attributes and the operators used. Many cases pair a value with the exact
 * text expected and go through check(), which also runs each non-empty condition on a small SQLite
 * table, so a text that SQLite cannot run fails too. Another test compares the rows that
 * conditions select, because the right text alone does not show the right meaning. Dropped
 * operators and their warnings, invalid regular expressions and the fuzzy search switch have tests
 * of their own.
 */
#include "tarn_orm/schema/column_filter.hpp"

#include <tarn_orm/driver/connection.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/json.hpp>
#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>

namespace {

using tarn_orm::schema::Column;
using tarn_orm::schema::format_filter;
using tarn_orm::testing::column;
using tarn_orm::testing::json_of;

// Holds a column for each type group, plus variants whose attributes or index type change how a
// text is filtered. The cases keep pointers into this object, so it has to outlive them. Each name
// must also exist in the table that FilterTable creates, or the conditions could not run there.
struct Columns {
    Column n = column("n", "i64");
    Column done = column("done", "bool");
    Column due = column("due", "Date");
    Column clock = column("clock", "Time");
    Column at = column("at", "DateTime");
    Column owner = column("owner", "Uuid");
    Column status = column("status", "String");
    // With fuzzy search a plain text may match anywhere in the value: `o'k` gives LIKE '%o''k%'
    // instead of an equality.
    Column title = [] {
        auto made = column("title", "String");
        made.extra.insert_or_assign("fuzzy_search", true);
        return made;
    }();
    // Gets fuzzy matching from its index type alone, and shows that an Optional<String> is still
    // filtered as text.
    Column body = [] {
        auto made = column("body", "Optional<String>");
        made.index_type = "text";
        return made;
    }();
    // The exact filter keeps a comma as part of the value, so `a,b` is one text to equal and not a
    // list for IN.
    Column code = [] {
        auto made = column("code", "String");
        made.extra.insert_or_assign("exact_filter", true);
        return made;
    }();
    Column tags = column("tags", "List<String>");
    Column ids = column("ids", "List<Uuid>");
    Column points = column("points", "List<u64>");
    Column extra = column("extra", "Map");
    Column score = column("score", "f64");
    // The date format makes this String column read a comma pair as a range, as the DateTime
    // column does.
    Column day = [] {
        auto made = column("day", "String");
        made.extra.insert_or_assign("format", "date");
        return made;
    }();
};

// `value` is JSON source, so a text needs its own quotes: "null" in quotes is a text and a bare
// null is the JSON null. `condition` is the exact SQL, and is empty when the value adds no
// condition.
struct Case {
    Column const* column;
    std::string_view field;
    std::string_view value;
    std::string_view condition;
};

// A table holding a column of every kind the cases filter on, with three rows: "full", "other" and "empty" (every
// column null). Conditions run against it as they would in a query of the model's table.
class FilterTable {
public:
    FilterTable() { create(); }

    /// The names of the rows `condition` selects, in order; a condition SQLite cannot run fails the test.
    std::vector<std::string> rows(Column const& column, std::string_view condition)
    {
        // Without an open connection there is nothing to query, so the failure is reported here
        // and the caller gets an empty list.
        if (!m_connection) {
            ADD_FAILURE() << "the filter table could not be created";
            return {};
        }
        // The alias `task` lets qualified fields such as `task`.`n` resolve. DISTINCT is needed
        // because a join with array elements repeats a row once per match: the points [1,2] of
        // `full` match twice when both values are asked for.
        std::string sql = "SELECT DISTINCT task.name FROM t AS task";
        // Array and map conditions read the elements that the model's query joins in.
        if (condition.find("json_each.") != std::string_view::npos)
            sql += ", json_each(task.`" + column.name + "`)";
        if (condition.find("json_tree.") != std::string_view::npos)
            sql += ", json_tree(task.`" + column.name + "`)";
        // The order by name gives the caller a fixed sequence to compare with, whatever order
        // SQLite finds the rows in.
        sql += " WHERE " + std::string(condition) + " ORDER BY task.name";
        Collector collector;
        auto const ran = m_connection->query(sql, {}, collector);
        // EXPECT is used because this function returns a value, and the fatal assertions of gtest
        // work only in void functions.
        EXPECT_FALSE(ran.is_error()) << sql << ": " << (ran.is_error() ? ran.error().message() : "");
        return collector.names;
    }

private:
    void create()
    {
        m_connection = TARN_ASSERT_OK(tarn_orm::driver::Connection::open({ .filename = m_directory.path() / "f.db" }));
        // `other` has empty arrays and a false flag where `empty` has nulls, so a test can tell an
        // empty or false value from an absent one. Quotes inside the texts are doubled for SQL:
        // 'it''s' stores it's.
        TARN_ASSERT_OK(m_connection->execute(
            "CREATE TABLE t (name TEXT, n INTEGER, done BOOLEAN, due DATE, clock TIME, at DATETIME, owner TEXT,"
            " status TEXT, title TEXT, body TEXT, code TEXT, tags TEXT, ids TEXT, points TEXT, extra TEXT,"
            " score REAL, day TEXT);"
            "INSERT INTO t VALUES ('full', 1, TRUE, '2024-03-01', '09:30:00', '2024-03-01 10:00:00', 'a', 'A', 'o''k',"
            " 'x', 'a,b', '[\"red\"]', '[\"a\"]', '[1,2]', '{\"a\":1}', 1.5, '2024-03-15');"
            "INSERT INTO t VALUES ('other', 5, FALSE, '2025-01-01', '10:00:00', '2025-01-01 00:00:00', 'b', 'it''s',"
            " 'no', 'y', 'c', '[]', '[]', '[]', '{\"b\":\"x\"}', 2.5, '2025-01-01');"
            "INSERT INTO t (name) VALUES ('empty');"));
    }

    // Collects the first selected column, so the query must put the name there. Returning Continue
    // asks for the next row, which lets the whole result through.
    struct Collector : tarn_orm::driver::RowVisitor {
        std::vector<std::string> names;
        tarn_orm::driver::RowControl on_row(tarn_orm::driver::Row&& row) override
        {
            names.push_back(row.value(0).as_text());
            return tarn_orm::driver::RowControl::Continue;
        }
    };

    // Declared before m_connection because members are destroyed in reverse order: the connection
    // goes first, while the folder with its database file still exists.
    test_support::TemporaryFolder m_directory;
    std::unique_ptr<tarn_orm::driver::Connection> m_connection;
};

// Compares the text and then runs it. The selected rows are ignored on purpose, as only acceptance
// by SQLite counts here; ConditionsSelectTheRowsTheyName looks at the rows.
void check(Case const& c)
{
    SCOPED_TRACE(std::string(c.field) + " " + std::string(c.value));
    auto const condition = format_filter(*c.column, c.field, json_of(c.value));
    EXPECT_EQ(condition, c.condition);
    if (condition.empty())
        return;
    // Created by the first case that gets here and shared by the later ones, which works because
    // rows() only reads. The early return above keeps empty conditions out, as they would leave
    // WHERE without an expression.
    static FilterTable table;
    (void)table.rows(*c.column, condition);
}

// An empty `$in` list gives FALSE and an empty `$nin` list TRUE, since nothing is a member of an
// empty list. A subquery gets parentheses only if it has none yet, and `$betw` takes either an
// array of two or a text with one comma. An empty map adds no condition.
TEST(ColumnFilter, SpecialValuesExactFilterAndOperatorMaps)
{
    Columns const k;
    // The texts `null` and `not_null` act as null tests, `null` even on the exact-filter column.
    // Several operators in one map are joined by AND in key order, not in the order written:
    // {"$lt":5,"$gt":1} renders `n` > 1 first, because `$gt` sorts before `$lt`.
    Case const cases[] = {
        { &k.n, "n", "null", "`n` IS NULL" },
        { &k.status, "status", R"("null")", "`status` IS NULL" },
        { &k.tags, "tags", R"("not_null")", "`tags` IS NOT NULL" },
        { &k.code, "code", R"("null")", "`code` IS NULL" },
        { &k.code, "code", R"("a,b")", "`code` = 'a,b'" },
        { &k.code, "code", "null", "`code` IS NULL" },
        { &k.n, "n", R"({"$lt":5,"$gt":1})", "`n` > 1 AND `n` < 5" },
        { &k.n, "task.n", R"({"$ge":1})", "`task`.`n` >= 1" },
        { &k.status, "status", R"({"$is":null})", "`status` IS NULL" },
        { &k.status, "status", R"({"$is":"not_null"})", "`status` IS NOT NULL" },
        { &k.status, "status", R"({"$ne":"A"})", "`status` <> 'A'" },
        { &k.status, "status", R"({"$like":"%it's%"})", "`status` LIKE '%it''s%'" },
        { &k.status, "status", R"({"$ilike":"Ab"})", "LOWER(`status`) LIKE LOWER('Ab')" },
        { &k.status, "status", R"({"$rlike":"^a"})", "`status` REGEXP '^a'" },
        { &k.n, "n", R"({"$in":[]})", "FALSE" },
        { &k.n, "n", R"({"$nin":[]})", "TRUE" },
        { &k.n, "n", R"({"$in":[1,2]})", "`n` IN (1, 2)" },
        { &k.status, "status", R"({"$nin":["a","b'c"]})", "`status` NOT IN ('a', 'b''c')" },
        { &k.n, "n", R"({"IN":[3]})", "`n` IN (3)" }, // an operator text works as its own key
        { &k.n, "n", R"j({"$in":{"$subquery":"(SELECT n FROM t)"}})j", "`n` IN (SELECT n FROM t)" },
        { &k.n, "n", R"({"$eq":{"$subquery":"SELECT 1"}})", "`n` = (SELECT 1)" },
        { &k.n, "n", R"({"$in":{"$subquery":"SELECT 1 UNION SELECT 5"}})", "`n` IN (SELECT 1 UNION SELECT 5)" },
        { &k.n, "n", R"({"$betw":[1,9]})", "(`n` BETWEEN 1 AND 9)" },
        { &k.n, "n", R"({"$betw":"1, 9"})", "(`n` BETWEEN 1 AND 9)" },
        { &k.due, "due", R"({"$betw":"2024-01-01,today"})",
            "(`due` BETWEEN '2024-01-01' AND date('now', 'localtime'))" },
        { &k.tags, "tags", R"({"$size":3})", "json_array_length(`tags`) = 3" },
        { &k.tags, "tags", R"({"$size":"3"})", "json_array_length(`tags`) = 3" },
        { &k.n, "n", "{}", "" },
        { &k.extra, "extra", "{}", "" },
    };
    for (auto const& c : cases)
        check(c);
}

// A bad operand or an unknown key takes away only its own operator and leaves one warning. `$in`
// needs an array or a subquery, `$betw` exactly two bounds and `$size` a number that is not
// negative. An unknown key is not copied into the SQL.
TEST(ColumnFilter, WrongOperandsAndUnknownOperatorsDropWithAWarning)
{
    Columns const k;
    struct Dropped {
        std::string_view value;
        std::string_view condition;
    };
    Dropped const cases[] = {
        { R"({"$in":"1,2"})", "" }, { R"({"$betw":[1]})", "" }, { R"({"$betw":"1,2,3"})", "" },
        { R"({"$size":-1})", "" }, { R"({"$size":"x"})", "" }, { R"({"OR 1=1; --":1})", "" },
        { R"({"$gt":1,"$in":5,"$lt":4})", "`n` > 1 AND `n` < 4" }, // the others still render
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        // Created anew for each case and before the call, so the count below belongs to that one
        // call.
        tarn_core::trace::CaptureSink capture;
        EXPECT_EQ(format_filter(k.n, "n", json_of(c.value)), c.condition);
        auto const warnings = capture.events_of("tarn_orm::query");
        // ASSERT stops the test here because the next line reads the first element, which would
        // not exist in an empty list.
        ASSERT_EQ(warnings.size(), 1U);
        EXPECT_EQ(warnings[0].level, tarn_core::trace::Level::Warn);
    }
}

// Values without an operator map are read by type group. For integers, a part that is no number
// becomes NULL, which keeps the SQL valid and equals nothing: `1,2,x` gives IN (1,2,NULL). For
// booleans, true and the text `true` give IS TRUE, while false, 1 and an array give IS NOT TRUE,
// which also takes in nulls.
TEST(ColumnFilter, ValuesByTypeGroup)
{
    Columns const k;
    // A shortened date or time is compared at its own precision: `2024-03` tests the month through
    // strftime, while `9` has too few digits for an hour and is compared as it is. A pair for a
    // date-time is a half-open range split at the first comma, so in `2024-03-01,2024-04-01,x` the
    // end is `2024-04-01,x`. List parts are not trimmed: `red, it's` searches for a text with a
    // leading blank.
    Case const cases[] = {
        // integers
        { &k.n, "n", R"("nonzero")", "`n` <> 0" },
        { &k.n, "n", R"("1,2,x")", "`n` IN (1,2,NULL)" },
        { &k.n, "n", R"("42")", "`n` = 42" },
        { &k.n, "n", R"("4'2")", "`n` = NULL" },
        { &k.n, "n", "7", "`n` = 7" },
        { &k.n, "n", "[1,2]", "`n` = json_array(1,2)" },
        // booleans
        { &k.done, "done", "true", "`done` IS TRUE" },
        { &k.done, "done", R"("true")", "`done` IS TRUE" },
        { &k.done, "done", "1", "`done` IS NOT TRUE" },
        { &k.done, "done", "false", "`done` IS NOT TRUE" },
        { &k.done, "done", "[true]", "`done` IS NOT TRUE" },
        // dates, times, date-times
        { &k.due, "due", R"("2024")", "strftime('%Y', `due`) = '2024'" },
        { &k.due, "due", R"("2024-03")", "strftime('%Y-%m', `due`) = '2024-03'" },
        { &k.due, "due", R"("2024-03-01")", "`due` = '2024-03-01'" },
        { &k.due, "due", R"("today")", "`due` = date('now', 'localtime')" },
        { &k.clock, "clock", R"("09")", "strftime('%H', `clock`) = '09'" },
        { &k.clock, "clock", R"("09:30")", "strftime('%H:%M', `clock`) = '09:30'" },
        { &k.clock, "clock", R"("09:30:00")", "strftime('%H:%M:%S', `clock`) = '09:30:00'" },
        { &k.clock, "clock", R"("9")", "`clock` = '9'" },
        { &k.at, "at", R"("2024")", "strftime('%Y', `at`) = '2024'" },
        { &k.at, "at", R"("2024-03")", "strftime('%Y-%m', `at`) = '2024-03'" },
        { &k.at, "at", R"("2024-03-01")", "strftime('%Y-%m-%d', `at`) = '2024-03-01'" },
        { &k.at, "at", R"("2024-03-01,2024-04-01")", "`at` >= '2024-03-01' AND `at` < '2024-04-01'" },
        { &k.at, "at", R"("2024-03-01,2024-04-01,x")", "`at` >= '2024-03-01' AND `at` < '2024-04-01,x'" },
        { &k.day, "day", R"("2024-03-01,2024-04-01")", "`day` >= '2024-03-01' AND `day` < '2024-04-01'" },
        { &k.at, "at", "5", "`at` = 5" },
        // UUIDs
        { &k.owner, "owner", R"("a,b")", "`owner` IN ('a', 'b')" },
        { &k.owner, "owner", R"("x'y")", "`owner` = 'x''y'" },
        // texts
        { &k.status, "status", R"("nonempty")", "(`status` = '') IS FALSE" },
        { &k.status, "status", R"("empty")", "(`status` = '') IS NOT FALSE" },
        { &k.status, "status", R"("A,B")", "`status` IN ('A', 'B')" },
        { &k.status, "status", R"("it's")", "`status` = 'it''s'" },
        { &k.status, "status", "3", "`status` = 3" },
        { &k.title, "title", R"("o'k")", "`title` LIKE '%o''k%'" },
        { &k.title, "title", R"("a,b_")", "(`title` LIKE '%a%' OR `title` LIKE '%b_%')" },
        { &k.body, "body", R"("x")", "`body` LIKE '%x%'" },
        { &k.title, "title", R"("empty")", "(`title` = '') IS NOT FALSE" },
        // arrays
        { &k.tags, "tags", R"("nonempty")", "json_array_length(`tags`) > 0" },
        { &k.tags, "tags", R"("red")", "(json_each.value = 'red')" },
        { &k.tags, "tags", R"("red, it's")", "(json_each.value = 'red' OR json_each.value = ' it''s')" },
        { &k.ids, "ids", R"("a,")", "(json_each.value = 'a' OR json_each.value = '')" },
        { &k.tags, "tags", R"(["red","it's"])", "(json_each.value = 'red' OR json_each.value = 'it''s')" },
        { &k.tags, "tags", "[]", "FALSE" },
        { &k.tags, "tags", "true", "`tags` = TRUE" },
        { &k.points, "points", "[1,2]", "(json_each.value = 1 OR json_each.value = 2)" },
        { &k.points, "points", R"("1,x,-3")",
            "(json_each.value = 1 OR json_each.value = NULL OR json_each.value = -3)" },
        { &k.points, "points", R"(["7","x"])", "(json_each.value = 7 OR json_each.value = NULL)" },
        { &k.points, "points", "[]", "FALSE" },
        // maps: keys are JSON keys, never operators
        { &k.extra, "extra", R"({"a":1})", "json_tree.key = 'a' AND json_tree.value = 1" },
        { &k.extra, "extra", R"({"b":"x","$eq":"it's"})",
            "(json_tree.key = '$eq' AND json_tree.value = 'it''s' OR json_tree.key = 'b' AND json_tree.value = 'x')" },
        { &k.extra, "extra", R"("x")", "`extra` = 'x'" },
        // other
        { &k.score, "score", R"("1.5")", "`score` = 1.5" },
        { &k.score, "score", "2.5", "`score` = 2.5" },
    };
    for (auto const& c : cases)
        check(c);
}

// Runs the rendered conditions and compares the names selected. The condition text is not compared
// here, so this test pins down meaning and leaves the wording to the others.
TEST(ColumnFilter, ConditionsSelectTheRowsTheyName)
{
    Columns const k;
    struct Selects {
        Column const* column;
        std::string_view field;
        std::string_view value;
        std::vector<std::string> rows;
    };
    // Comparing a null column yields NULL, which WHERE treats as no match, so `empty` appears only
    // where the condition deals with nulls: `code` IS NULL, and `done` IS NOT TRUE, which takes
    // both the false row and the null one. The NULL in IN (1,5,NULL) does not hide the real
    // matches 1 and 5.
    Selects const cases[] = {
        { &k.n, "n", R"({"$eq":{"$subquery":"SELECT 5"}})", { "other" } },
        { &k.n, "n", R"({"$in":{"$subquery":"SELECT 1 UNION SELECT 5"}})", { "full", "other" } },
        { &k.n, "n", R"j({"$in":{"$subquery":"(SELECT n FROM t WHERE n > 2)"}})j", { "other" } },
        { &k.status, "status", R"({"$rlike":"^i.*s$"})", { "other" } },
        { &k.status, "status", R"({"$rlike":"a"})", {} }, // case-sensitive; the null status matches nothing
        { &k.code, "code", R"("null")", { "empty" } },
        { &k.code, "code", R"("a,b")", { "full" } },
        { &k.n, "n", R"("4'2")", {} }, // no integer equals a text that is none
        { &k.n, "n", R"("1,5,x")", { "full", "other" } },
        { &k.status, "status", R"({"$ilike":"it%"})", { "other" } },
        { &k.tags, "tags", R"("red")", { "full" } },
        { &k.extra, "extra", R"({"b":"x"})", { "other" } },
        { &k.due, "due", R"("2024-03")", { "full" } },
        { &k.done, "done", "true", { "full" } },
        { &k.done, "done", "false", { "empty", "other" } },
    };
    FilterTable table;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::string(c.value));
        EXPECT_EQ(table.rows(*c.column, format_filter(*c.column, c.field, json_of(c.value))), c.rows);
    }
}

// SQLite leaves the function behind REGEXP to the application, so this exercises the one available
// on the connection. It is called as rows are tested, which is why the table must not be empty.
TEST(ColumnFilter, AnInvalidRegularExpressionFailsTheQuery)
{
    test_support::TemporaryFolder directory;
    auto connection = TARN_ASSERT_OK(tarn_orm::driver::Connection::open({ .filename = directory.path() / "r.db" }));
    TARN_ASSERT_OK(connection->execute("CREATE TABLE t (s TEXT); INSERT INTO t VALUES ('abc'), (NULL);"));
    // The open group is no valid pattern. The error has to come back from execute() instead of
    // counting as a row that does not match.
    auto const failed = connection->execute("SELECT * FROM t WHERE s REGEXP '(';");
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.error().message().find("invalid regular expression"), std::string::npos)
        << failed.error().message();
}

TEST(ColumnFilter, FuzzySearchByIndexTypeOrAttribute)
{
    Columns const k;
    EXPECT_TRUE(tarn_orm::schema::fuzzy_search_enabled(k.title));
    EXPECT_TRUE(tarn_orm::schema::fuzzy_search_enabled(k.body));
    EXPECT_FALSE(tarn_orm::schema::fuzzy_search_enabled(k.status));
    auto hashed = column("name", "String");
    // Letter case matters in the index type: `text` turns fuzzy search on and `Text` does not.
    hashed.index_type = "Text";
    EXPECT_FALSE(tarn_orm::schema::fuzzy_search_enabled(hashed));
}

} // namespace
