/*
 * Runs SQL cells end to end: values of other cells, data files, storage requests and HTTP answers
 * become tables, one query runs over them, and its result comes back as a dict of `columns` and
 * `series`. The tests share a fixture that writes small data files to a temporary folder and sets
 * up an environment with two threads. Its helpers load a context, evaluate the query and keep the
 * message, whose success flag and elapsed time are then checked. Engines outlive the run that
 * opened them, so tests that count them first close the idle ones. A derived fixture adds a local
 * HTTP server for tables read from URLs.
 */
#include "vela_notebook/sql/evaluator.hpp"

#include "cell/context_hooks.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/parameters.hpp>

#include <tarn_core/http/client.hpp>

#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/temporary_folder.hpp>

#include <chrono>
#include <latch>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vela_notebook::sql {
namespace {

    using namespace std::chrono_literals;
    using value::Dict;
    using value::List;
    using value::Value;

    // Builds a table in the shape the evaluator returns: `columns` states the column order and
    // `series` holds one list per name. `SELECT b, a` is thus expected with columns b, a even
    // where the series are written a first. The same shape also serves as an input table.
    Value frame(List columns, Dict series)
    {
        return Dict({ { "columns", std::move(columns) }, { "series", std::move(series) } });
    }

    // Gives each test fresh files, an environment and the message of the latest run. `run`
    // replaces `m_message`, so the helpers that check it must look at it before another run
    // starts.
    class SqlEvaluation : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Rows 2 and 3 spell a missing amount as `null` and `NULL`. Both must read as null,
            // which leaves the column a number column with the values 10, null, null.
            m_folder.write("sales.csv", "id,region,amount\n1,north,10\n2,south,null\n3,north,NULL\n");
            m_folder.write("regions.csv", "region,manager\nnorth,Ann\nsouth,Bo\n");
            // The header `it's` holds a quote character and the field `b,c` holds the separator,
            // so column names must be quoted properly and lines cannot simply be split at commas.
            m_folder.write("dated.csv", "d,t,\"it's\",name\n2024-01-02,2024-01-02 10:00:00,1,\"b,c\"\n");
            // The field `"q` opens a quote that never closes. A reader that gave quotes their CSV
            // meaning here would read on past the tab and the line end.
            m_folder.write("tabs.tsv", "a\tb\n\"q\t2\n");
            m_folder.write("rows.json", R"([{"k": "x", "v": 1}, {"k": "y", "v": 2}])");
            m_folder.write("upper.CSV", "a\n1\n");
            m_folder.write("lines.jsonl", "{\"a\": 1}\n");
            // Contexts below name files such as `sales.csv` without a folder; they are found
            // because this is the folder they are relative to.
            m_environment.working_folder = m_folder.path();
            // Two differs from the single thread that small runs get, which lets the test of
            // thread counts tell the cases apart.
            m_environment.threads = 2;
        }

        // Runs `query` over `context`, starting the clock an hour ago so that a set `elapsed` is unmistakable.
        Result<Value> run(std::string query, Dict context = {}, std::stop_token stop = {})
        {
            // The input starts with an empty context; the next call hands it the context of this
            // run, which has to happen before the evaluation.
            cell::SqlInput input { std::move(query), {} };
            load_sql_context(input, std::move(context));
            // Replaces the whole message, so nothing of an earlier run remains. The start time and
            // the stop token must be set after this line, or they would be overwritten.
            m_message = cell::CellMessage::prepare({});
            m_message.started_at = std::chrono::steady_clock::now() - 1h;
            // A default-constructed token has no stop source behind it and so never asks for a
            // stop; runs that pass none can end early only through the time limit or an error.
            m_message.stop = std::move(stop);
            return evaluate_sql(input, m_message, m_environment);
        }

        // Runs a query that must succeed and returns its value. On an error it records the failure
        // and returns an empty value, so the caller's comparison also fails but the test goes on
        // to its next case.
        Value run_ok(std::string query, Dict context = {})
        {
            // The query is copied rather than moved because the failure text below still prints
            // it.
            auto result = run(query, std::move(context));
            // The streamed text is evaluated only when the expectation fails, so `error()` is not
            // called on a successful result.
            EXPECT_FALSE(result.is_error()) << query << ": " << result.error().to_string();
            EXPECT_TRUE(m_message.success);
            EXPECT_GE(m_message.elapsed, 1h);
            return result.is_error() ? Value() : result.release_value();
        }

        // Checks the result of the latest `run`: it must be an error whose text contains
        // `message_part`, with the message marked as failed and timed. It compares a part because
        // engine messages carry more text around it. The ASSERT leaves only this helper, so the
        // calling test continues.
        void expect_failure(Result<Value> const& result, std::string_view message_part)
        {
            ASSERT_TRUE(result.is_error()) << result.value().to_string();
            EXPECT_NE(result.error().to_string().find(message_part), std::string::npos) << result.error().to_string();
            EXPECT_FALSE(m_message.success);
            EXPECT_GE(m_message.elapsed, 1h);
        }

        test_support::TemporaryFolder m_folder;
        SqlEnvironment m_environment;
        cell::CellMessage m_message;
    };

    // Covers the shapes in which a context value can become a table: a list of scalars, a list of
    // records, a data-frame dict, a dict of columns and a name with a dot.
    TEST_F(SqlEvaluation, QueriesValuesOfOtherCellsAsTables)
    {
        struct Case {
            char const* name;
            std::string query;
            Dict context;
            Value expected;
        };
        // In the second case the record `{a: 1}` has no `b`, so that cell is null, and ordering by
        // `a` puts it first: a is 1, 2 and b is null, "y". In the data-frame case 1.5 makes the
        // column fractional, so the 2 beside it comes back as 2.0. In the last case `region`
        // occurs in the context but not as a table of the query.
        Case const cases[] = {
            { "a list of three integers is a one-column table", "SELECT * FROM n", Dict({ { "n", List { 1, 2, 3 } } }),
                frame({ "n" }, Dict({ { "n", List { 1, 2, 3 } } })) },
            { "the value of the cell above as input", "SELECT b, a FROM input ORDER BY a",
                Dict({ { "input", List { Dict({ { "a", 2 }, { "b", "y" } }), Dict({ { "a", 1 } }) } } }),
                frame({ "b", "a" }, Dict({ { "a", List { 1, 2 } }, { "b", List { nullptr, "y" } } })) },
            { "a data-frame dict keeps its column order", "SELECT * FROM t",
                Dict({ { "t",
                    frame({ "y", "x" }, Dict({ { "x", List { 1.5, 2 } }, { "y", List { true, false } } })) } }),
                frame({ "y", "x" }, Dict({ { "x", List { 1.5, 2.0 } }, { "y", List { true, false } } })) },
            { "a dict of columns", "SELECT sum(x) AS total FROM t",
                Dict({ { "t", Dict({ { "x", List { 1, 2, 3 } } }) } }),
                frame({ "total" }, Dict({ { "total", List { 6 } } })) },
            { "a dotted name is a schema and a table", "SELECT x FROM data.points",
                Dict({ { "data.points", List { Dict({ { "x", 7 } }) } } }),
                frame({ "x" }, Dict({ { "x", List { 7 } } })) },
            { "a name only interpolated is not loaded", "SELECT count(*) AS c FROM n WHERE 'north' = 'north'",
                Dict({ { "n", List { 1, 2 } }, { "region", "north" } }),
                frame({ "c" }, Dict({ { "c", List { 2 } } })) },
        };
        for (auto const& c : cases) {
            // Adds the case name to failures below it, including those reported inside `run_ok`,
            // which would otherwise show only the helper's line.
            SCOPED_TRACE(c.name);
            EXPECT_EQ(run_ok(c.query, c.context), c.expected);
        }
    }

    // A text value in the context names a file to read as a table, either relative to the working
    // folder or by its full path.
    TEST_F(SqlEvaluation, ReadsDataFilesWhereTheQueryNeedsThem)
    {
        struct Case {
            char const* name;
            std::string query;
            Dict context;
            Value expected;
        };
        // The full path, for the case whose table name is the file name itself.
        auto const sales_path = (m_folder.path() / "sales.csv").string();
        // The join matches sales 1 and 3 to north and 2 to south, hence Ann, Bo, Ann. A timestamp
        // comes back with a `T` between date and time, unlike in the file. In the last case SQL
        // reads `sales.csv` as table `csv` in schema `sales`, so the context name must be matched
        // with its dot, and the closing semicolon must not count as a second statement.
        Case const cases[] = {
            { "null texts are nulls, JOIN after one space",
                "SELECT s.id, s.amount, r.manager FROM s JOIN r ON s.region = r.region ORDER BY s.id",
                Dict({ { "s", "sales.csv" }, { "r", Value(m_folder.path().string() + "/regions.csv") } }),
                frame({ "id", "amount", "manager" },
                    Dict({ { "id", List { 1, 2, 3 } }, { "amount", List { 10, nullptr, nullptr } },
                        { "manager", List { "Ann", "Bo", "Ann" } } })) },
            { "tab-separated values keep quote characters", "SELECT * FROM t", Dict({ { "t", Value("tabs.tsv") } }),
                frame({ "a", "b" }, Dict({ { "a", List { "\"q" } }, { "b", List { 2 } } })) },
            { "dates, quoted fields and header names", "SELECT * FROM d", Dict({ { "d", Value("dated.csv") } }),
                frame({ "d", "t", "it's", "name" },
                    Dict({ { "d", List { "2024-01-02" } }, { "t", List { "2024-01-02T10:00:00" } },
                        { "it's", List { 1 } }, { "name", List { "b,c" } } })) },
            { "a JSON array of records", "SELECT k FROM j ORDER BY v DESC", Dict({ { "j", Value("rows.json") } }),
                frame({ "k" }, Dict({ { "k", List { "y", "x" } } })) },
            { "the file's own name as table", "SELECT count(*) AS c FROM sales.csv;",
                Dict({ { "sales.csv", Value(sales_path) } }), frame({ "c" }, Dict({ { "c", List { 3 } } })) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(run_ok(c.query, c.context), c.expected);
        }
    }

    // Column types must follow from the whole file. A type guessed from the first records would be
    // too narrow for the fractions placed at the end of these files.
    TEST_F(SqlEvaluation, TypesFileColumnsByEveryValueTheyHold)
    {
        // The first fraction comes after more records than a small sample reads.
        std::string late = "[";
        // Each record ends in a comma and a space, which is valid JSON only because the two
        // records appended below follow it.
        for (int record = 0; record < 150; ++record)
            late += R"({"mpg": 18, "name": "car"}, )";
        // The fraction is record 151 and an integer follows it, so the column mixes both. The
        // expected total is 150 * 18 + 30.5 + 20 = 2750.5 and the maximum is 30.5.
        late += R"({"mpg": 30.5, "name": "late"}, {"mpg": 20})"
                "]";
        m_folder.write("cars.json", late);
        // A single object instead of an array; it is expected to become a table of one row.
        m_folder.write("one.json", R"({"name": "only", "n": 2})");
        // Bo has no age. A missing number leaves the average at (30 + 40) / 2 = 35 with a count of
        // 2, whereas a zero would give an average of 23.3 and a count of 3.
        m_folder.write("ages.csv", "name,age\nann,30\nbo,\ncy,40\n");
        m_folder.write("ages.tsv", "name\tage\nann\t30\nbo\t\ncy\t40\n");
        std::string late_csv = "n\n";
        // After 12,000 ones the single 2.5 must survive: the sum is 12002.5. Reading the column as
        // integers would either fail on the last line or lose the half.
        for (int record = 0; record < 12000; ++record)
            late_csv += "1\n";
        m_folder.write("late.csv", late_csv + "2.5\n");
        struct Case {
            char const* name;
            std::string query;
            Dict context;
            Value expected;
        };
        Case const cases[] = {
            { "a late fraction widens the column", "SELECT sum(mpg) AS total, max(mpg) AS top FROM cars",
                Dict({ { "cars", Value("cars.json") } }),
                frame({ "total", "top" },
                    Dict({ { "total", List { 150 * 18 + 30.5 + 20 } }, { "top", List { 30.5 } } })) },
            { "a late fraction widens a CSV column", "SELECT sum(n) AS total FROM late",
                Dict({ { "late", Value("late.csv") } }), frame({ "total" }, Dict({ { "total", List { 12002.5 } } })) },
            { "a JSON file holding one record", "SELECT * FROM o", Dict({ { "o", Value("one.json") } }),
                frame({ "name", "n" }, Dict({ { "name", List { "only" } }, { "n", List { 2 } } })) },
            { "an empty CSV field is a missing number", "SELECT avg(age) AS mean, count(age) AS known FROM p",
                Dict({ { "p", Value("ages.csv") } }),
                frame({ "mean", "known" }, Dict({ { "mean", List { 35.0 } }, { "known", List { 2 } } })) },
            { "an empty TSV field is a missing number", "SELECT avg(age) AS mean, count(age) AS known FROM p",
                Dict({ { "p", Value("ages.tsv") } }),
                frame({ "mean", "known" }, Dict({ { "mean", List { 35.0 } }, { "known", List { 2 } } })) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(run_ok(c.query, c.context), c.expected);
        }
    }

    // Table names have to be found wherever a query can mention them: a leading FROM, a comma
    // list, subqueries, quoted names, common table expressions, SUMMARIZE and DESCRIBE.
    TEST_F(SqlEvaluation, FindsTheTablesOfEveryFormOfQuery)
    {
        // One context serves all the queries. Its `region` entry is a text without a file
        // extension, which cannot be read as a table, so a query that wrongly took the column
        // `region` for a table would fail.
        Dict const context({ { "s", Value("sales.csv") }, { "r", Value("regions.csv") }, { "n", List { 1, 2 } },
            { "region", Value("north") } });
        struct Case {
            char const* query;
            Value expected;
        };
        // Each sale has exactly one matching region, so the comma join counts 3. Ann manages north
        // alone, which sales 1 and 3 belong to, hence the count of 2. Of the list 1, 2 only the 2
        // passes `n > 1`.
        Case const cases[] = {
            { "FROM s SELECT count(*) AS c", frame({ "c" }, Dict({ { "c", List { 3 } } })) },
            { "FROM s",
                frame({ "id", "region", "amount" },
                    Dict({ { "id", List { 1, 2, 3 } }, { "region", List { "north", "south", "north" } },
                        { "amount", List { 10, nullptr, nullptr } } })) },
            { "SELECT count(*) AS c FROM s, r WHERE s.region = r.region",
                frame({ "c" }, Dict({ { "c", List { 3 } } })) },
            { "SELECT count(*) AS c FROM (SELECT * FROM s)", frame({ "c" }, Dict({ { "c", List { 3 } } })) },
            { "SELECT count(*) AS c FROM \"s\" WHERE region IN (SELECT region FROM r WHERE manager = 'Ann')",
                frame({ "c" }, Dict({ { "c", List { 2 } } })) },
            { "WITH big AS (SELECT * FROM n WHERE n > 1) SELECT n FROM big",
                frame({ "n" }, Dict({ { "n", List { 2 } } })) },
            // `region` is only a column here: the text "north" is no table and is not loaded.
            { "SELECT region FROM r ORDER BY region LIMIT 1",
                frame({ "region" }, Dict({ { "region", List { "north" } } })) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.query);
            EXPECT_EQ(run_ok(c.query, context), c.expected);
        }

        // SUMMARIZE returns one row per column of the table. Its statistics are left unchecked;
        // the list of column names is enough to show that the right table was found.
        auto const summary = run_ok("SUMMARIZE s", context);
        ASSERT_TRUE(summary.is_dict());
        auto const* names = summary.as_dict().find("series")->as_dict().find("column_name");
        // Ends the test before the next line would dereference a null pointer.
        ASSERT_NE(names, nullptr);
        EXPECT_EQ(*names, Value(List { "id", "region", "amount" }));
        auto const described = run_ok("DESCRIBE FROM r", context);
        EXPECT_EQ(
            *described.as_dict().find("series")->as_dict().find("column_name"), Value(List { "region", "manager" }));
    }

    // Decimals and integers beyond 64 bits come back as text, because a double or a 64-bit integer
    // could not hold their digits.
    TEST_F(SqlEvaluation, ShowsNumbersExactly)
    {
        // The price must keep its scale of two, "1.10" and not 1.1, and the 38 digits of `wide`
        // are far more than the roughly 16 that a double keeps.
        auto const result = run_ok(
            "SELECT 1.10::DECIMAL(5,2) AS price, '12345678901234567890123456789.123456789'::DECIMAL(38,9) AS wide, "
            "-0.5::DECIMAL(3,1) AS negative, 1e300 * 10 AS large, 0.1::DOUBLE + 0.2 AS sum");
        // Doubles are compared exactly, so the sum is written as `0.1 + 0.2`, which rounds the
        // same way here as in the engine; the literal 0.3 is a different double.
        EXPECT_EQ(*result.as_dict().find("series"),
            Value(Dict({ { "price", List { "1.10" } }, { "wide", List { "12345678901234567890123456789.123456789" } },
                { "negative", List { "-0.5" } }, { "large", List { 1e301 } }, { "sum", List { 0.1 + 0.2 } } })));

        // A 128-bit or unsigned 64-bit column is integers while every value fits, else the text of every value.
        auto const wide = run_ok("SELECT h, u, s FROM (VALUES (1::HUGEINT, 1::UBIGINT, 1::HUGEINT), "
                                 "(170141183460469231731687303715884105727::HUGEINT, 18446744073709551615::UBIGINT, "
                                 "2::HUGEINT), (NULL, NULL, NULL)) AS t(h, u, s) ORDER BY s");
        // The second row holds 2^127 - 1 and 2^64 - 1, both above the largest signed 64-bit
        // integer, so the 1 in the same column turns into "1" as well and the column has one type.
        // Column `s` fits throughout and stays integers. Nulls remain null and do not become text.
        EXPECT_EQ(*wide.as_dict().find("series"),
            Value(Dict({ { "h", List { "1", "170141183460469231731687303715884105727", nullptr } },
                { "u", List { "1", "18446744073709551615", nullptr } }, { "s", List { 1, 2, nullptr } } })));
    }

    // Selects one value per column type and compares the whole set, so a change to the conversion
    // of one type shows up here.
    TEST_F(SqlEvaluation, KeepsTheDataOfEveryResultType)
    {
        // The two UBIGINT columns sit on either side of the limit: 9223372036854775807 is the
        // largest signed 64-bit integer and stays a number, while 18446744073709551615 exceeds it
        // and becomes text.
        auto const result = run_ok("SELECT 1::TINYINT AS tiny, 18446744073709551615::UBIGINT AS ubig_max, "
                                   "9223372036854775807::UBIGINT AS ubig_fit, 12.25::DECIMAL(6,2) AS dec, "
                                   "170141183460469231731687303715884105727::HUGEINT AS huge_big, 5::HUGEINT AS huge, "
                                   "DATE '2024-02-29' AS day, TIMESTAMP '2024-02-29 13:45:00.5' AS moment, "
                                   "TIME '07:08:09' AS clock, NULL::INTEGER AS nothing, 'ab'::BLOB AS raw, "
                                   "2.5::FLOAT AS f");
        // Dates and times are expected as ISO text, with the fraction .5 kept without padding
        // zeros. The blob stays bytes rather than text, and a typed NULL gives a null.
        Dict const series({
            { "tiny", List { 1 } },
            { "ubig_max", List { "18446744073709551615" } },
            { "ubig_fit", List { std::int64_t { 9223372036854775807 } } },
            { "dec", List { "12.25" } },
            { "huge_big", List { "170141183460469231731687303715884105727" } },
            { "huge", List { 5 } },
            { "day", List { "2024-02-29" } },
            { "moment", List { "2024-02-29T13:45:00.5" } },
            { "clock", List { "07:08:09" } },
            { "nothing", List { nullptr } },
            { "raw", List { value::Bytes(std::string_view("ab")) } },
            { "f", List { 2.5 } },
        });
        ASSERT_TRUE(result.is_dict());
        EXPECT_EQ(*result.as_dict().find("series"), Value(series));
        // The series are looked up by name, so the column list is counted separately: it must hold
        // the twelve selected names.
        EXPECT_EQ(result.as_dict().find("columns")->as_list().size(), 12u);
    }

    // Lists, records, intervals and UUIDs have no counterpart among the notebook's values and are
    // expected in the engine's own text form.
    TEST_F(SqlEvaluation, KeepsValuesOfOtherTypesAsText)
    {
        // The query ends in a line comment, a line break and a semicolon. It must still run as one
        // statement, and anything placed around it must not end up inside the comment.
        auto const result = run_ok("SELECT 1 AS n, [1, 2] AS list, {'k': 'v'} AS record, INTERVAL 2 DAY AS span, "
                                   "'00000000-0000-0000-0000-000000000001'::UUID AS id -- a final comment\n;");
        // The record's text has its key in quotes but not its value, and the interval reads "2
        // days" for `2 DAY`. The integer beside them stays a number.
        Dict const series({
            { "n", List { 1 } },
            { "list", List { "[1, 2]" } },
            { "record", List { "{'k': v}" } },
            { "span", List { "2 days" } },
            { "id", List { "00000000-0000-0000-0000-000000000001" } },
        });
        EXPECT_EQ(result, frame({ "n", "list", "record", "span", "id" }, series));
    }

    // Refusals come from different stages, and the expected texts tell them apart: the check of
    // the statement kind, the count of statements, the parser, and the engine itself while it
    // binds or runs the query.
    TEST_F(SqlEvaluation, RejectsEverythingButOneReadOnlySelect)
    {
        struct Case {
            char const* query;
            char const* message_part;
        };
        // Some refused statements contain a SELECT or a `FROM n`, so looking for those words is
        // not enough. `SELECT 1; COPY ...` reports the kind and not the count, which means the
        // kind of each statement matters before their number. The file functions are part of a
        // valid SELECT, so there the engine answers with a permission error. In the `query(...)`
        // case the doubled quotes put a quoted file name inside the SQL string.
        Case const cases[] = {
            { "COPY (SELECT 1) TO 'out.csv'", "a SQL cell runs only a SELECT query" },
            { "COPY (SELECT * FROM n ) TO 'out.csv'", "a SQL cell runs only a SELECT query" },
            { "DELETE FROM n", "a SQL cell runs only a SELECT query" },
            { "UPDATE n SET n = 2 FROM n AS m", "a SQL cell runs only a SELECT query" },
            { "SELECT * FROM read_csv('/etc/passwd')", "Permission Error" },
            { "SELECT * FROM read_text('sales.csv')", "Permission Error" },
            { "ATTACH 'other.db' AS other", "a SQL cell runs only a SELECT query" },
            { "INSTALL httpfs", "a SQL cell runs only a SELECT query" },
            { "LOAD json", "a SQL cell runs only a SELECT query" },
            { "SET enable_external_access = true", "a SQL cell runs only a SELECT query" },
            { "SELECT 1; SELECT 2", "expected exactly one SQL statement, but the text holds 2" },
            { "SELECT 1; COPY (SELECT 1) TO 'out.csv'", "a SQL cell runs only a SELECT query" },
            { "SELECT * FROM query('COPY (SELECT 1) TO ''out.csv''')", "Expected a single SELECT statement" },
            { "EXPLAIN SELECT 1", "a SQL cell runs only a SELECT query" },
            { "PRAGMA version", "a SQL cell runs only a SELECT query" },
            { "CALL pragma_version()", "a SQL cell runs only a SELECT query" },
            { "CREATE TABLE made AS SELECT 1", "a SQL cell runs only a SELECT query" },
            { "SELEC 1", "syntax error" },
            { "SELECT * FROM nowhere", "nowhere" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.query);
            // The context holds `n`, so statements that use it are refused for what they are and
            // not because the table is missing.
            expect_failure(run(c.query, Dict({ { "n", List { 1 } } })), c.message_part);
        }
        // A bare file name in COPY could land in the process's current folder or in the working
        // folder, so both are checked. A file of this name already in the current folder would
        // also fail the test.
        EXPECT_FALSE(std::filesystem::exists("out.csv"));
        EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "out.csv"));
    }

    // The same endless query is ended in four ways, and the message must name the cause: a
    // cancellation, or the limit in the unit that suits it.
    TEST_F(SqlEvaluation, StopsAQueryAtTheTimeLimitOrWhenCancelled)
    {
        // Hours of work unless stopped; the table makes the run register a frame as well.
        std::string const endless = "SELECT sum(range) FROM n CROSS JOIN range(1000000000000)";
        // Stopped before the run begins, which covers a request that arrives before there is a
        // running query to interrupt.
        std::stop_source cancelled_before;
        cancelled_before.request_stop();
        std::stop_source cancelled_during;
        // Cancels 200 ms after this line from another thread. The lambda refers to
        // `cancelled_during`, which is declared earlier and so outlives the thread: the `jthread`
        // joins when it is destroyed.
        std::jthread const canceller([&cancelled_during] {
            std::this_thread::sleep_for(200ms);
            cancelled_during.request_stop();
        });
        m_environment.time_limit = 1h;

        struct Case {
            char const* name;
            std::chrono::milliseconds time_limit;
            std::stop_token stop;
            char const* message;
        };
        // The case cancelled while running must come first. The canceller is already counting, so
        // after another case its token would be stopped before the run started. The last two cases
        // pass an empty token, so the time limit alone can end them. 300 ms is reported in
        // milliseconds and a full second as "1 s".
        Case const cases[] = {
            { "cancelled while running", 1h, cancelled_during.get_token(), "the query was cancelled" },
            { "cancelled before the run", 1h, cancelled_before.get_token(), "the query was cancelled" },
            { "time limit", 300ms, {}, "the query ran longer than 300 ms and was stopped" },
            { "time limit in seconds", 1s, {}, "the query ran longer than 1 s and was stopped" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // The limit stays in the environment after the loop, so the final run of this test
            // works under one second.
            m_environment.time_limit = c.time_limit;
            auto const result = run(endless, Dict({ { "n", List { 1 } } }), c.stop);
            ASSERT_TRUE(result.is_error());
            // Compares the whole text, as the wording for each cause is what is tested here.
            EXPECT_EQ(result.error().to_string(), c.message);
            EXPECT_FALSE(m_message.success);
        }
        // A stopped query leaves its engine fit for the next run.
        EXPECT_EQ(run_ok("SELECT count(*) AS c FROM n", Dict({ { "n", List { 1, 2 } } })),
            frame({ "c" }, Dict({ { "c", List { 2 } } })));
    }

    // Engines are kept between runs for speed, so a table, a file's content or a setting of one
    // run could leak into the next. This test runs in a fixed order, each step building on what
    // the earlier runs left in the kept engine.
    TEST_F(SqlEvaluation, AKeptEngineServesEachRunOnlyItsOwnTables)
    {
        struct Case {
            char const* query;
            std::int64_t count;
        };
        // Runs several queries over one context and compares the single count each returns. The
        // context is passed to each run anew, so a query is not helped by tables loaded for the
        // one before.
        auto const expect_counts = [this](Dict const& context, std::initializer_list<Case> cases) {
            for (auto const& c : cases) {
                SCOPED_TRACE(c.query);
                EXPECT_EQ(run_ok(c.query, context), frame({ "c" }, Dict({ { "c", List { c.count } } })));
            }
        };
        // The same settings and files each time, so later runs reuse the engine of the first.
        expect_counts(Dict({ { "t", List { 1, 2, 3 } }, { "data.t", List { 7 } }, { "sales", Value("sales.csv") },
                          { "data.sales", Value("sales.csv") } }),
            {
                { "SELECT count(*) AS c FROM t", 3 },
                { "SELECT count(*) AS c FROM data.t", 1 },
                { "SELECT count(*) AS c FROM sales", 3 },
                { "SELECT count(*) AS c FROM data.sales", 3 },
            });

        // A run that does not name the tables of the ones before finds none of them.
        Dict const only_files({ { "sales", Value("sales.csv") }, { "data.sales", Value("sales.csv") } });
        // `t` and `data.t` were both served by earlier runs but are absent from this context, so
        // they must be unknown now, in the default schema as well as in `data`.
        for (char const* query : { "SELECT * FROM t", "SELECT * FROM data.t" }) {
            SCOPED_TRACE(query);
            expect_failure(run(query, only_files), "does not exist");
        }
        // Each run reads its own values and the file as it is now.
        m_folder.write("sales.csv", "id,region,amount\n1,north,10\n");
        // The file now has one row instead of three and `data.t` two values instead of one. The
        // expected counts of 1 and 2 differ from the earlier 3 and 1, so a table left over from
        // before would be noticed.
        expect_counts(Dict({ { "data.t", List { 4, 5 } }, { "sales", Value("sales.csv") },
                          { "data.sales", Value("sales.csv") } }),
            {
                { "SELECT count(*) AS c FROM data.t", 2 },
                { "SELECT count(*) AS c FROM data.sales", 1 },
            });
        // The kept engine is still locked down, also for a text it has refused before.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            expect_failure(run("SELECT * FROM read_csv('/etc/passwd')", only_files), "Permission Error");
            // `regions.csv` lies in the working folder and exists, yet a query may not open it by
            // itself: files reach a query through the context.
            expect_failure(run("SELECT * FROM read_text('regions.csv')", only_files), "Permission Error");
            expect_failure(run("COPY (SELECT 1) TO 'out.csv'", only_files), "a SQL cell runs only a SELECT query");
        }
    }

    // Runs at once share engines' databases where they register nothing: each stays locked down, and none reads a
    // table another registers beside it, by name or through a table function.
    TEST_F(SqlEvaluation, RunsAtOnceStayLockedDownAndReadOnlyTheirOwnTables)
    {
        // Starts without idle engines, so the runs below open their own and share among
        // themselves, independent of the tests that ran earlier.
        close_idle_sql_engines();
        constexpr int run_count = 8;
        constexpr int rounds = 20;
        // Evaluates with an input and a message of its own. The fixture's `run` writes to
        // `m_message`, which threads running at once must not share; the environment is not
        // changed while they run.
        auto const run_alone = [this](std::string query, Dict context) {
            cell::SqlInput input { std::move(query), {} };
            load_sql_context(input, std::move(context));
            auto message = cell::CellMessage::prepare({});
            return evaluate_sql(input, message, m_environment);
        };
        // Holds the threads back until all eight have arrived, so that their first runs really
        // overlap.
        std::latch start(run_count);
        // Sized in advance, with one slot per thread: no two threads write the same string and the
        // vector does not move while they run.
        std::vector<std::string> failures(run_count);
        {
            // The inner block ends the threads' lifetime: leaving it joins them, so the failure
            // texts are complete before they are read below.
            std::vector<std::jthread> runs;
            for (int index = 0; index < run_count; ++index) {
                // `index` is captured by value because the loop changes it while the thread runs.
                // The other captures are references to objects that outlive the block.
                runs.emplace_back([&, index] {
                    start.arrive_and_wait();
                    auto& failure = failures[static_cast<std::size_t>(index)];
                    // Stops after the first round with a failure, so a later round does not
                    // overwrite its text.
                    for (int round = 0; round < rounds && failure.empty(); ++round) {
                        // Even threads register a table `t` holding their own index, and odd
                        // threads register nothing and look for foreign tables. Thread 4, for
                        // instance, must read 4; any other number would come from a table of
                        // another run.
                        if (index % 2 == 0) {
                            // Read by name and through the table function alike: the function sees registered
                            // tables. The count over a range keeps the table registered a while, for the runs beside.
                            auto own = run_alone("SELECT max(t) AS m FROM t WHERE (SELECT count(*) FROM "
                                                 "query_table('t'), range(20000)) > 0",
                                Dict({ { "t", List { index } } }));
                            if (own.is_error() || own.value() != frame({ "m" }, Dict({ { "m", List { index } } })))
                                failure = "its own table: "
                                    + (own.is_error() ? own.error().to_string() : own.value().to_string());
                            continue;
                        }
                        // The context is empty, so this run has no table `t`. The query must fail;
                        // a success means that it saw a table registered by a neighbour.
                        auto beside = run_alone("SELECT * FROM query_table('t')", {});
                        if (!beside.is_error())
                            failure = "a table of another run: " + beside.value().to_string();
                        // The error must be the permission error. Any other failure is recorded
                        // too, since it would not show that file access is closed.
                        auto file = run_alone("SELECT * FROM read_text('/etc/passwd')", {});
                        if (!file.is_error() || file.error().to_string().find("Permission Error") == std::string::npos)
                            failure
                                = "a file: " + (file.is_error() ? file.error().to_string() : file.value().to_string());
                        // Reads the setting back from the engine itself, so an engine that was
                        // reopened or shared without being locked down is noticed even if no file
                        // was read.
                        auto setting = run_alone("SELECT current_setting('enable_external_access') AS e", {});
                        if (setting.is_error() || setting.value() != frame({ "e" }, Dict({ { "e", List { false } } })))
                            failure = "the lock-down: "
                                + (setting.is_error() ? setting.error().to_string() : setting.value().to_string());
                    }
                });
            }
        }
        // The results are checked here, after the join, so that failures are reported from the
        // test's own thread with the number of the run.
        for (int index = 0; index < run_count; ++index) {
            SCOPED_TRACE("run " + std::to_string(index));
            EXPECT_EQ(failures[static_cast<std::size_t>(index)], "");
        }
        close_idle_sql_engines();
    }

    // An engine warmed ahead is opened as the next run of the same environment without data files opens one, so
    // that run takes it rather than opening another; a run that reads a file needs an engine of its own.
    TEST_F(SqlEvaluation, AWarmedEngineIsTheOneTheNextRunTakes)
    {
        // The counts below are exact numbers of idle engines, so the pool has to be empty at the
        // start.
        close_idle_sql_engines();
        // Warming a second time must find the idle engine of the first round and open no other,
        // which is why the count stays at 1.
        for (int round = 0; round < 2; ++round) {
            auto const warmed = warm_sql_engine(m_environment);
            ASSERT_FALSE(warmed.is_error()) << warmed.error().to_string();
            EXPECT_EQ(idle_sql_engines(), 1U) << "warmed " << round + 1 << " times";
        }
        // A run without data files takes the warmed engine and hands it back: there is still one
        // idle engine, where opening another would leave two.
        EXPECT_EQ(run_ok("SELECT 2 AS c"), frame({ "c" }, Dict({ { "c", List { 2 } } })));
        EXPECT_EQ(idle_sql_engines(), 1U);
        // This run reads a file and so cannot use the warmed engine. It opens a second one, which
        // is idle afterwards next to the first.
        EXPECT_EQ(run_ok("SELECT count(*) AS c FROM sales", Dict({ { "sales", Value("sales.csv") } })),
            frame({ "c" }, Dict({ { "c", List { 3 } } })));
        EXPECT_EQ(idle_sql_engines(), 2U);

        // Another limit is another lock-down: the warmed engine does not serve it.
        close_idle_sql_engines();
        ASSERT_FALSE(warm_sql_engine(m_environment).is_error());
        // A copy that differs in the memory limit alone, so the second engine can only be due to
        // that limit.
        auto smaller = m_environment;
        smaller.memory_limit = "1GiB";
        ASSERT_FALSE(warm_sql_engine(smaller).is_error());
        // One idle engine for each of the two limits; had the first been reused for the smaller
        // limit, there would be one.
        EXPECT_EQ(idle_sql_engines(), 2U);
        close_idle_sql_engines();
    }

    // The engine shares a scan among its threads by row groups of 122,880 rows: a run that reads only tables of at
    // most one of them gets an engine of one thread, a run that reads a data file or a larger table the threads the
    // environment allows (two here).
    TEST_F(SqlEvaluation, GivesTheEnvironmentsThreadsOnlyToARunThatReadsMoreThanOneRowGroup)
    {
        // Makes a list of 0 to `count` - 1, which becomes a one-column table of `count` rows.
        auto const numbers = [](std::int64_t count) {
            List list;
            list.reserve(static_cast<std::size_t>(count));
            for (std::int64_t number = 0; number < count; ++number)
                list.emplace_back(number);
            return Value(std::move(list));
        };
        // Exactly one full row group, the largest table that still gets a single thread. The next
        // list is one row longer and needs a second group, so the pair pins down the boundary.
        Value const one_row_group = numbers(122'880);
        Value const past_one_row_group = numbers(122'881);
        struct Case {
            char const* name;
            std::string query;
            Dict context;
            std::int64_t threads;
        };
        // The queries ask the engine for its own `threads` setting. `LIMIT 1` keeps the answer to
        // one row however large the table is. A data file gets two threads whatever its size, and
        // beside a small list the file decides.
        Case const cases[] = {
            { "no table", "SELECT current_setting('threads') AS t", {}, 1 },
            { "a small value of another cell", "SELECT current_setting('threads') AS t FROM n LIMIT 1",
                Dict({ { "n", List { 1, 2, 3 } } }), 1 },
            { "a table of one row group", "SELECT current_setting('threads') AS t FROM n LIMIT 1",
                Dict({ { "n", one_row_group } }), 1 },
            { "a table past one row group", "SELECT current_setting('threads') AS t FROM n LIMIT 1",
                Dict({ { "n", past_one_row_group } }), 2 },
            { "a small data file", "SELECT current_setting('threads') AS t FROM sales LIMIT 1",
                Dict({ { "sales", Value("sales.csv") } }), 2 },
            { "a small value beside a data file", "SELECT current_setting('threads') AS t FROM n, sales LIMIT 1",
                Dict({ { "n", List { 1 } }, { "sales", Value("sales.csv") } }), 2 },
        };
        // Twice: a kept engine serves only runs of its own number of threads.
        for (int round = 0; round < 2; ++round) {
            for (auto const& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
                EXPECT_EQ(run_ok(c.query, c.context), frame({ "t" }, Dict({ { "t", List { c.threads } } })));
            }
        }
    }

    // Each context makes `t` unreadable in another way while the query stays the same, so the
    // error has to come from loading the table.
    TEST_F(SqlEvaluation, ReportsTableSourcesThatCannotBeRead)
    {
        struct Case {
            char const* name;
            Dict context;
            char const* message;
        };
        // `upper.CSV` and `lines.jsonl` exist and have content, so they are refused for their
        // extensions alone; the check distinguishes capital letters. `north` has no extension at
        // all. The missing file must be named in the error. In the ragged dict `x` has two values
        // and `y` one, so no rows can be formed.
        Case const cases[] = {
            { "capital extension", Dict({ { "t", Value("upper.CSV") } }), "no data: unsupported file extension `CSV`" },
            { "JSON lines", Dict({ { "t", Value("lines.jsonl") } }), "no data: unsupported file extension `jsonl`" },
            { "no extension", Dict({ { "t", Value("north") } }), "no data: unknown file extension for `north`" },
            { "missing file", Dict({ { "t", Value("gone.csv") } }), "gone.csv" },
            { "ragged columns", Dict({ { "t", Dict({ { "x", List { 1, 2 } }, { "y", List { 1 } } }) } }),
                "columns of different lengths" },
            { "a scalar", Dict({ { "t", 42 } }), "table `t` has no columns" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            expect_failure(run("SELECT * FROM t", c.context), c.message);
        }
    }

    // A dict with the schema `storage` is a request whose answer becomes the table. Reading must
    // not change the storage, so operations that write are refused before the service is called.
    TEST_F(SqlEvaluation, ReadsStorageTablesOnlyThroughReadOperations)
    {
        List requests;
        // Stands in for the storage service: it records the request and answers with two records
        // whatever the operation is, so a refusal cannot come from here.
        m_environment.execute_storage_operation = [&requests](Dict request) -> Result<Value> {
            requests.emplace_back(request);
            return List { Dict({ { "key", "a.txt" }, { "size", 3 } }), Dict({ { "key", "b.txt" }, { "size", 4 } }) };
        };
        auto request = [](char const* operation) {
            return Dict({ { "schema", "storage" }, { "operation", operation }, { "scheme", Dict() } });
        };

        // The sizes 3 and 4 of the two records add up to 7.
        EXPECT_EQ(run_ok("SELECT sum(size) AS total FROM objects", Dict({ { "objects", request("list") } })),
            frame({ "total" }, Dict({ { "total", List { 7 } } })));
        // The query leads to exactly one request, passed on unchanged.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], Value(request("list")));

        for (char const* operation : { "write", "delete", "copy" }) {
            SCOPED_TRACE(operation);
            expect_failure(run("SELECT * FROM objects", Dict({ { "objects", request(operation) } })),
                std::string("storage operation `") + operation + "` is not allowed in a SQL table");
        }
        // Still the one request of the listing: the three refused operations did not reach the
        // service.
        EXPECT_EQ(requests.size(), 1u);

        // Without a service of its own the run uses the storage layer, whose failure is the run's.
        m_environment.execute_storage_operation = nullptr;
        // Puts the name `nowhere` in place of the empty scheme. The operation is one that reads,
        // so the request gets past the check above and fails in the storage layer.
        auto unknown_scheme = request("stat");
        unknown_scheme.insert("scheme", "nowhere");
        expect_failure(
            run("SELECT * FROM objects", Dict({ { "objects", unknown_scheme } })), "unsupported scheme `nowhere`");
    }

    // Once the message carries a resolved source, that text is run instead of the cell's own.
    TEST_F(SqlEvaluation, RunsTheInterpolatedQueryWhenThereIsOne)
    {
        // The source still has its `{{ limit }}` placeholder and is not valid SQL, so the run
        // succeeds only with the resolved text. That keeps 5 of the values 1 and 5. The context
        // goes straight into the input here.
        cell::SqlInput input { "SELECT * FROM n WHERE n > {{ limit }}", Dict({ { "n", List { 1, 5 } } }) };
        auto message = cell::CellMessage::prepare({});
        message.resolved_source = "SELECT * FROM n WHERE n > 2";
        auto const result = evaluate_sql(input, message, m_environment);
        ASSERT_FALSE(result.is_error()) << result.error().to_string();
        EXPECT_EQ(result.value(), frame({ "n" }, Dict({ { "n", List { 5 } } })));
    }

    // Here the query arrives as a value, together with a context, instead of in a cell.
    TEST_F(SqlEvaluation, RunsTheTextOfAnSqlFile)
    {
        auto message = cell::CellMessage::prepare({});
        message.started_at = std::chrono::steady_clock::now() - 1h;
        // A number is no query text. This early refusal must still complete the message, so its
        // elapsed time is checked like that of a real run.
        auto refused = run_sql_source(Dict(), Value(3), message, m_environment);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().to_string(), "invalid SQL source");
        EXPECT_FALSE(message.success);
        EXPECT_GE(message.elapsed, 1h);

        // Uses the message of the refused call again, so success must change from false to true.
        // The one row gives 4 * 2 = 8.
        auto ran
            = run_sql_source(Dict({ { "n", List { 4 } } }), Value("SELECT n * 2 AS d FROM n"), message, m_environment);
        ASSERT_FALSE(ran.is_error()) << ran.error().to_string();
        EXPECT_EQ(ran.value(), frame({ "d" }, Dict({ { "d", List { 8 } } })));
        EXPECT_TRUE(message.success);
    }

    // Follows a result on from evaluation to output to summary, for a table and for an error.
    TEST_F(SqlEvaluation, SummarisesALongResultByItsFirstHundredRows)
    {
        // `t(i)` names the table and its column, so 150 rows come back under `i`, fifty more than
        // the summary may show.
        cell::SqlInput const input { "SELECT * FROM range(150) t(i)", {} };
        auto message = cell::CellMessage::prepare({});
        auto const output = sql_output(evaluate_sql(input, message, m_environment));
        ASSERT_FALSE(output.is_error()) << *output.error_text();
        EXPECT_EQ(output.media_type, media::MediaType::Table);

        List first_hundred;
        for (std::int64_t i = 0; i < 100; ++i)
            first_hundred.emplace_back(i);
        auto const summary = data_frame_summary(input, output);
        // The summary pairs the cell's source as the question with the text of the shortened table
        // as the answer.
        EXPECT_EQ(summary.question, input.source);
        EXPECT_EQ(summary.answer, frame({ "i" }, Dict({ { "i", first_hundred } })).to_string());

        // An error becomes an output too, of its own media type, and its summary is the error text
        // instead of a table.
        auto const failed = sql_output(error::Error("no data: unknown content type"));
        EXPECT_EQ(failed.media_type, media::MediaType::Error);
        EXPECT_EQ(data_frame_summary(input, failed).answer, "no data: unknown content type");
    }

    // Goes through the registry as a notebook would: ask which context entries the cell needs,
    // supply them, fetch the evaluator for SQL and call it.
    TEST_F(SqlEvaluation, RegistersAThreadedEvaluatorThatAsksForItsTablesAndTheWorkingFolder)
    {
        SqlEnvironment elsewhere;
        // The data files are not in this folder, so the join below can read them only through the
        // `working_dir` of the context.
        elsewhere.working_folder = "/nonexistent";
        cell::EvaluatorRegistry registry;
        register_sql_evaluator(registry, elsewhere);

        cell::CellInput input(cell::SqlInput { "SELECT count(*) AS c FROM a JOIN b ON a.region = b.region", {} });
        auto const parameters = cell::cell_parameters(input);
        // The names are the words of the query in order, keywords and qualified columns included,
        // without sorting out which of them are tables. `working_dir` is appended so that the
        // caller supplies the folder as well.
        EXPECT_EQ(parameters.kind_names,
            (std::vector<std::string> {
                "SELECT", "count", "AS", "c", "FROM", "a", "JOIN", "b", "ON", "a.region", "b.region", "working_dir" }));
        EXPECT_TRUE(parameters.only_named);

        // The notebook's working folder in the context wins over the registered folder.
        cell::update_cell_context(input,
            Dict({ { "a", Value("sales.csv") }, { "b", Value("regions.csv") },
                { "working_dir", Value(m_folder.path().string()) } }));
        // SQL cells are marked to run on a thread, as a query may take long.
        auto const entry = registry.entry(cell::InputKind::Sql);
        EXPECT_EQ(entry.evaluation, cell::Evaluation::Thread);
        auto message = cell::CellMessage::prepare({});
        auto const output = entry.evaluate(input, message);
        ASSERT_FALSE(output.is_error()) << *output.error_text();
        EXPECT_EQ(output.media_type, media::MediaType::Table);
        EXPECT_EQ(*output.value(), frame({ "c" }, Dict({ { "c", List { 3 } } })));

        // The evaluator accepts the general cell input, so a cell of another kind can reach it. It
        // must answer with an error even though the text itself is valid SQL.
        cell::CellInput raw(cell::RawInput { "SELECT 1" });
        auto refused = evaluate_sql_cell(raw, message, m_environment);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(*refused.error_text(), "no SQL query in the cell");
        EXPECT_FALSE(message.success);
    }

    // Adds an HTTP server on the local machine and a client to the fixture, so tables can be read
    // from URLs without an outside network.
    class SqlUrlTables : public SqlEvaluation {
    protected:
        void SetUp() override
        {
            // The base set-up comes first because it prepares the files and the environment to
            // which the client is added below.
            SqlEvaluation::SetUp();
            // The handler runs later, on the server's thread, so it copies the body and the
            // content type instead of referring to these parameters.
            auto const serve = [this](std::string path, std::string body, std::string content_type) {
                m_server.Get(path, [body, content_type](httplib::Request const&, httplib::Response& response) {
                    response.set_content(body, content_type);
                });
            };
            serve("/sales", "a,b\n1,x\n2,y\n", "text/csv; charset=utf-8");
            serve("/tabs", "a\tb\n3\tz\n", "text/tab-separated-values");
            serve("/nested", R"({"meta": {"n": 1}, "data": [{"a": 1}, {"a": 2}]})", "application/json");
            serve("/array", R"([{"a": 5}])", "application/json");
            serve("/numbers", R"({"data": [1, 2]})", "application/json");
            serve("/untyped", "a\n1\n", "");
            // One request per connection: a kept-open connection could otherwise hold up the
            // server when it is stopped.
            m_server.set_keep_alive_max_count(1);
            // Binding happens before the thread starts and lets the system choose a free port, so
            // the port is known when `url` needs it and parallel test runs do not collide.
            m_port = m_server.bind_to_any_port("127.0.0.1");
            ASSERT_GT(m_port, 0);
            m_thread = std::jthread([this] { m_server.listen_after_bind(); });
            // Waits until the server accepts requests; without this the first query could come too
            // early.
            while (!m_server.is_running())
                std::this_thread::yield();
            auto client = tarn_core::http::Client::create({});
            ASSERT_FALSE(client.is_error());
            m_client.emplace(client.release_value());
            // The environment gets just the address. The client stays owned by `m_client`, which
            // must not be refilled or reset while runs use it.
            m_environment.client = &*m_client;
        }

        void TearDown() override
        {
            // Stopping makes `listen_after_bind` return; joining first would wait for a thread
            // that does not end.
            m_server.stop();
            m_thread.join();
        }

        // Builds the address from the port chosen during set-up, so it is meaningful only after
        // that. The paths have no file extension, which leaves the content type to decide the
        // format.
        [[nodiscard]] Value url(std::string_view path) const
        {
            return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
        }

        httplib::Server m_server;
        int m_port { 0 };
        std::jthread m_thread;
        std::optional<tarn_core::http::Client> m_client;
    };

    // The same kinds of table as from files, but recognised by the Content-Type header of the
    // answer.
    TEST_F(SqlUrlTables, ReadsTablesByTheAnswersContentType)
    {
        struct Case {
            char const* path;
            Value expected;
        };
        // The type of `/sales` carries a charset parameter, which must not keep it from being read
        // as CSV. The `/nested` answer is an object whose `meta` entry is no array, so the table
        // comes from the array in `data`.
        Case const cases[] = {
            { "/sales", frame({ "a", "b" }, Dict({ { "a", List { 1, 2 } }, { "b", List { "x", "y" } } })) },
            { "/tabs", frame({ "a", "b" }, Dict({ { "a", List { 3 } }, { "b", List { "z" } } })) },
            { "/nested", frame({ "a" }, Dict({ { "a", List { 1, 2 } } })) },
            { "/array", frame({ "a" }, Dict({ { "a", List { 5 } } })) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(run_ok("SELECT * FROM t", Dict({ { "t", url(c.path) } })), c.expected);
        }
        // Here the array holds plain numbers and not records, so it does not count as table data.
        // A list of numbers given directly in the context, by contrast, is accepted as one column.
        expect_failure(
            run("SELECT * FROM t", Dict({ { "t", url("/numbers") } })), "no data: fail to get the first array data");
        expect_failure(run("SELECT * FROM t", Dict({ { "t", url("/untyped") } })), "no data: unknown content type");
    }

} // namespace
} // namespace vela_notebook::sql
