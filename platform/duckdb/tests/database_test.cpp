/*
 * Exercises the DuckDB wrapper end to end against the real engine library. A test opens an
 * in-memory database, connects, and sends SQL through plain queries, bound parameters, prepared
 * statements or the appender. Outcomes come back as result objects, so the tests check is_error
 * before they touch a value or a message. The later tests add deadlines and stop tokens, and run
 * statements on several threads at once. Engine messages are matched by a fragment, while the
 * wrapper's own interruption messages are compared whole.
 */
#include "platform/duckdb/database.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::duckdb;

std::filesystem::path library_path()
{
    return default_library_path(PROJECT_NPM_MODULES_DIR);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty database of
// its own, and tables made in one are not seen in another. A fatal failure in SetUp keeps the test
// body from running, so the bodies can use both pointers without checking them.
class DuckDbConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto database = Database::open_in_memory(library_path());
        ASSERT_FALSE(database.is_error()) << database.error().message;
        m_database = database.release_value();
        auto connection = m_database->connect();
        ASSERT_FALSE(connection.is_error()) << connection.error().message;
        m_connection = connection.release_value();
    }

    // Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a
    // failure the caller gets an empty result, which is why callers assert the row count or use
    // at(), which throws, before relying on a row.
    QueryResult query_ok(std::string const& sql)
    {
        auto result = m_connection->query(sql);
        EXPECT_FALSE(result.is_error()) << sql << ": " << result.error().message;
        return result.is_error() ? QueryResult {} : result.release_value();
    }

    // Members are destroyed in reverse order, so the connection goes before its database.
    std::unique_ptr<Database> m_database;
    std::unique_ptr<Connection> m_connection;
};

using test_support::TemporaryFolder;

TEST_F(DuckDbConnection, AggregatesACsvFile)
{
    TemporaryFolder folder;
    auto const csv = folder.path() / "numbers.csv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the engine reads it.
    std::ofstream(csv) << "x,label\n1,a\n2,b\n39,c\n";

    auto result = query_ok("SELECT count(*) AS n, sum(x) AS total FROM read_csv('" + csv.string() + "')");
    ASSERT_EQ(result.columns.size(), 2u);
    EXPECT_EQ(result.columns[0], (Column { "n", ColumnType::BigInt }));
    // DuckDB widens the sum of an integer column to HUGEINT, which can exceed 64 bits. The total 1
    // + 2 + 39 therefore arrives as the exact text "42" and not as an int64.
    EXPECT_EQ(result.columns[1], (Column { "total", ColumnType::HugeInt }));
    ASSERT_EQ(result.row_count(), 1u);
    EXPECT_EQ(result.rows[0][0], Value(std::int64_t { 3 }));
    EXPECT_EQ(result.rows[0][1], Value(ExactNumber { "42" }));
}

TEST_F(DuckDbConnection, ReportsErrorsWithTheEngineMessage)
{
    struct Case {
        char const* sql;
        char const* message_part;
    };
    // The first two statements fail as SQL. The third is valid, but the type of its result column
    // is refused, and the message names both the type and the column.
    Case const cases[] = {
        { "SELEC 1", "syntax error" },
        { "SELECT * FROM missing_table", "missing_table" },
        { "SELECT [1, 2] AS numbers", "unsupported column type LIST of column \"numbers\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = m_connection->query(c.sql);
        ASSERT_TRUE(result.is_error());
        EXPECT_NE(result.error().message.find(c.message_part), std::string::npos) << result.error().message;
    }
    // The connection stays usable after a failed query.
    EXPECT_EQ(query_ok("SELECT 1").rows.at(0).at(0), Value(std::int64_t { 1 }));
}

// Follows each expression through three checks: the reported column type, the decoded value and
// the text from format_value. Most cases are then compared with the engine's own cast to text as
// well.
TEST_F(DuckDbConnection, DecodesEveryReadType)
{
    struct Case {
        char const* expression;
        ColumnType type;
        // Variants compare equal only when they hold the same alternative, so the case also fixes
        // the C++ type: 200 from a UTINYINT must arrive as uint64, and -7 from a TINYINT as int64.
        Value value;
        char const* text;
    };
    // Several cases sit on edges. The integers include the lowest BIGINT and HUGEINT and the
    // highest UBIGINT and UHUGEINT. The texts cover both DuckDB string layouts, inline up to
    // twelve bytes and behind a pointer beyond that. The date and timestamp before 1970 have
    // negative counts. TIMESTAMP_S stores seconds, yet must arrive in microseconds: 1'704'164'645
    // becomes 1'704'164'645'000'000.
    Case const cases[] = {
        { "true", ColumnType::Boolean, true, "true" },
        { "CAST(-7 AS TINYINT)", ColumnType::TinyInt, std::int64_t { -7 }, "-7" },
        { "CAST(-300 AS SMALLINT)", ColumnType::SmallInt, std::int64_t { -300 }, "-300" },
        { "CAST(-70000 AS INTEGER)", ColumnType::Integer, std::int64_t { -70000 }, "-70000" },
        { "CAST(-9223372036854775808 AS BIGINT)", ColumnType::BigInt, std::int64_t { INT64_MIN },
            "-9223372036854775808" },
        { "CAST(18446744073709551615 AS UBIGINT)", ColumnType::UBigInt, std::uint64_t { UINT64_MAX },
            "18446744073709551615" },
        { "CAST(200 AS UTINYINT)", ColumnType::UTinyInt, std::uint64_t { 200 }, "200" },
        { "CAST('-170141183460469231731687303715884105728' AS HUGEINT)", ColumnType::HugeInt,
            ExactNumber { "-170141183460469231731687303715884105728" }, "-170141183460469231731687303715884105728" },
        { "CAST('340282366920938463463374607431768211455' AS UHUGEINT)", ColumnType::UHugeInt,
            ExactNumber { "340282366920938463463374607431768211455" }, "340282366920938463463374607431768211455" },
        { "CAST(-0.05 AS DECIMAL(4,2))", ColumnType::Decimal, ExactNumber { "-0.05" }, "-0.05" },
        { "CAST(123456789012.345678 AS DECIMAL(18,6))", ColumnType::Decimal, ExactNumber { "123456789012.345678" },
            "123456789012.345678" },
        { "CAST('12345678901234567890.5' AS DECIMAL(30,1))", ColumnType::Decimal,
            ExactNumber { "12345678901234567890.5" }, "12345678901234567890.5" },
        { "CAST(0.5 AS FLOAT)", ColumnType::Float, 0.5, "0.5" },
        { "0.1::DOUBLE", ColumnType::Double, 0.1, "0.1" },
        { "'short'", ColumnType::Varchar, std::string("short"), "short" },
        { "'a text longer than twelve bytes, ünïcödé'", ColumnType::Varchar,
            std::string("a text longer than twelve bytes, ünïcödé"), "a text longer than twelve bytes, ünïcödé" },
        { "''", ColumnType::Varchar, std::string(), "" },
        { "'\\x00\\xFFab'::BLOB", ColumnType::Blob, Bytes { { 0x00, 0xff, 'a', 'b' } }, "\\x00\\xFFab" },
        { "DATE '2024-02-29'", ColumnType::Date, Date { 19782 }, "2024-02-29" },
        { "DATE '1969-12-31'", ColumnType::Date, Date { -1 }, "1969-12-31" },
        { "TIME '13:45:00.25'", ColumnType::Time, Time { 49'500'250'000 }, "13:45:00.25" },
        { "TIMESTAMP '2024-02-29 23:59:59'", ColumnType::Timestamp, Timestamp { 1'709'251'199'000'000 },
            "2024-02-29 23:59:59" },
        { "TIMESTAMP '1969-12-31 23:59:59.5'", ColumnType::Timestamp, Timestamp { -500'000 }, "1969-12-31 23:59:59.5" },
        { "CAST(TIMESTAMP '2024-01-02 03:04:05' AS TIMESTAMP_S)", ColumnType::Timestamp,
            Timestamp { 1'704'164'645'000'000 }, "2024-01-02 03:04:05" },
        { "CAST(NULL AS VARCHAR)", ColumnType::Varchar, Null {}, "NULL" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expression);
        auto result = query_ok(std::string("SELECT ") + c.expression + " AS v");
        ASSERT_EQ(result.columns.size(), 1u);
        EXPECT_EQ(result.columns[0].type, c.type);
        ASSERT_EQ(result.row_count(), 1u);
        EXPECT_EQ(result.rows[0][0], c.value);
        EXPECT_EQ(format_value(result.rows[0][0]), c.text);
        // DuckDB's own text form agrees with ours.
        if (c.type != ColumnType::Blob && c.type != ColumnType::Float && c.type != ColumnType::Double) {
            // BLOB, FLOAT and DOUBLE stay out of this comparison; their text is checked only
            // against the case above.
            auto cast = query_ok(std::string("SELECT CAST(") + c.expression + " AS VARCHAR)");
            // A NULL cast to VARCHAR remains NULL and does not become the text "NULL", so there is
            // no engine text to compare.
            if (c.type == ColumnType::Varchar && std::holds_alternative<Null>(c.value)) {
                continue;
            }
            EXPECT_EQ(cast.rows.at(0).at(0), Value(std::string(c.text)));
        }
    }
}

TEST_F(DuckDbConnection, KeepsNullsAcrossManyChunks)
{
    // More rows than one chunk holds, with nulls scattered across validity words.
    auto result = query_ok(
        "SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE 'row ' || i END AS label FROM range(5000) t(i) ORDER BY i");
    // DuckDB hands out rows in chunks of up to 2048, so 5000 rows span at least three. ORDER BY
    // makes each row's index equal to its i.
    ASSERT_EQ(result.row_count(), 5000u);
    // The rows sit on both sides of the borders: 63 and 64 for a 64-bit validity word, 2047 and
    // 2048 for a chunk, and 4999 for the last row. Rows 0, 63 and 4998 are multiples of 7 and so
    // null, which puts a null right beside a valid row at the word border.
    for (std::size_t row : { 0u, 1u, 63u, 64u, 2047u, 2048u, 2049u, 4998u, 4999u }) {
        SCOPED_TRACE(row);
        EXPECT_EQ(result.rows[row][0], Value(static_cast<std::int64_t>(row)));
        if (row % 7 == 0) {
            EXPECT_EQ(result.rows[row][1], Value(Null {}));
        } else {
            EXPECT_EQ(result.rows[row][1], Value("row " + std::to_string(row)));
        }
    }
}

// The fixture passes no options when it opens the database, so the false values come from opening
// alone. The settings are read back from the engine as booleans, not as text.
TEST_F(DuckDbConnection, SwitchesOffExtensionAutoloading)
{
    for (char const* setting : { "autoinstall_known_extensions", "autoload_known_extensions" }) {
        SCOPED_TRACE(setting);
        auto result = query_ok(std::string("SELECT current_setting('") + setting + "')");
        ASSERT_EQ(result.row_count(), 1u);
        EXPECT_EQ(result.rows[0][0], Value(false));
    }
}

// The lock-down a connection sets is the database's: every connection, opened before it or after, reads no file and
// cannot undo it, so the connections of one locked-down database may serve different runs.
TEST_F(DuckDbConnection, ALockDownSetOnOneConnectionBindsEveryConnection)
{
    // Opened before the settings change, so that the loop below also covers a connection that
    // already existed by then.
    auto before = m_database->connect();
    ASSERT_FALSE(before.is_error()) << before.error().message;
    // The order matters: once lock_configuration is on, the engine refuses further SET statements,
    // including this one.
    query_ok("SET enable_external_access = false");
    query_ok("SET lock_configuration = true");
    auto after = m_database->connect();
    ASSERT_FALSE(after.is_error()) << after.error().message;
    struct Case {
        char const* sql;
        char const* message_part;
    };
    // The first statement tries to read a file. The other three try to undo the lock-down: by
    // setting the access again, by lifting the lock and by resetting to the default.
    Case const cases[] = {
        { "SELECT * FROM read_text('/etc/passwd')", "Permission Error" },
        { "SET enable_external_access = true", "locked" },
        { "SET lock_configuration = false", "locked" },
        { "RESET enable_external_access", "locked" },
    };
    // Covers the connection that set the lock-down, the one opened before it and the one opened
    // after it, with every statement on each.
    for (auto* connection : { m_connection.get(), before.value().get(), after.value().get() }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.sql);
            auto refused = connection->query(c.sql);
            ASSERT_TRUE(refused.is_error());
            EXPECT_NE(refused.error().message.find(c.message_part), std::string::npos) << refused.error().message;
        }
    }
}

TEST(DuckDbDatabase, AppliesExtraOptionsAndRejectsUnknownOnes)
{
    // Options are passed as text, but the engine keeps its own type for the setting: "1" comes
    // back as the integer 1.
    auto database = Database::open_in_memory(library_path(), { { "threads", "1" } });
    ASSERT_FALSE(database.is_error()) << database.error().message;
    auto connection = database.value()->connect();
    ASSERT_FALSE(connection.is_error()) << connection.error().message;
    auto threads = connection.value()->query("SELECT current_setting('threads')");
    ASSERT_FALSE(threads.is_error()) << threads.error().message;
    EXPECT_EQ(threads.value().rows.at(0).at(0), Value(std::int64_t { 1 }));

    // A bad option already fails the opening, so no database comes back, and the error names the
    // option.
    auto rejected = Database::open_in_memory(library_path(), { { "no_such_option", "1" } });
    ASSERT_TRUE(rejected.is_error());
    EXPECT_NE(rejected.error().message.find("no_such_option"), std::string::npos);
}

TEST(DuckDbDatabase, ConnectionOutlivesItsDatabaseObject)
{
    auto database = Database::open_in_memory(library_path());
    ASSERT_FALSE(database.is_error()) << database.error().message;
    auto connection = database.value()->connect();
    ASSERT_FALSE(connection.is_error()) << connection.error().message;
    // Destroys the Database object while the connection is still in use. The query after it
    // succeeds only if the connection itself keeps alive what it needs of the engine.
    database.value().reset();
    auto result = connection.value()->query("SELECT 40 + 2");
    ASSERT_FALSE(result.is_error()) << result.error().message;
    EXPECT_EQ(result.value().rows.at(0).at(0), Value(std::int64_t { 42 }));
}

TEST(DuckDbDatabase, FailsToLoadAMissingLibrary)
{
    // A library that cannot be loaded must come back as an error value that names the path tried.
    auto database = Database::open_in_memory("/nonexistent/libduckdb.so");
    ASSERT_TRUE(database.is_error());
    EXPECT_NE(database.error().message.find("/nonexistent/libduckdb.so"), std::string::npos);
}

TEST(DuckDbDatabase, ReportsTheLibraryVersion)
{
    auto version = library_version(library_path());
    ASSERT_FALSE(version.is_error()) << version.error().message;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It accepts any release of major version 1.
    EXPECT_EQ(version.value().rfind("v1.", 0), 0u) << version.value();
}

// Writes rows in two ways, by bound parameters and by the appender, and reads them back together
// to show that both store the same kinds of values.
TEST_F(DuckDbConnection, RegistersRowsThroughParametersAndTheAppender)
{
    query_ok("CREATE TABLE people (name VARCHAR, age BIGINT, score DOUBLE, member BOOLEAN)");
    // The name holds a quote and a DROP statement. Bound as a parameter it stays plain data: the
    // table is still there afterwards, and the text is read back unchanged.
    auto inserted = m_connection->execute("INSERT INTO people VALUES (?, ?, ?, ?)",
        { std::string("Ada O'Neil; DROP TABLE people"), std::int64_t { 36 }, 1.5, true });
    ASSERT_FALSE(inserted.is_error()) << inserted.error().message;

    // Between them the two rows put a Null into each of the four columns, so nulls are appended
    // for every column type of the table.
    auto appended = m_connection->append_rows("people",
        { { std::string("Grace"), std::int64_t { 45 }, Null {}, false }, { Null {}, Null {}, 2.25, Null {} } });
    ASSERT_FALSE(appended.is_error()) << appended.error().message;

    // This statement numbers its placeholder as $1, where the insert used question marks. NULLS
    // LAST fixes the order of the rows: age 36, age 45, then the row without an age.
    auto selected = m_connection->execute("SELECT name, age, score, member FROM people WHERE age IS NULL OR age > $1 "
                                          "ORDER BY age NULLS LAST",
        { std::int64_t { 30 } });
    ASSERT_FALSE(selected.is_error()) << selected.error().message;
    auto const& rows = selected.value().rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(
        rows[0], (std::vector<Value> { std::string("Ada O'Neil; DROP TABLE people"), std::int64_t { 36 }, 1.5, true }));
    EXPECT_EQ(rows[1], (std::vector<Value> { std::string("Grace"), std::int64_t { 45 }, Null {}, false }));
    EXPECT_EQ(rows[2], (std::vector<Value> { Null {}, Null {}, 2.25, Null {} }));
}

TEST_F(DuckDbConnection, ReportsParameterAndAppenderFailures)
{
    query_ok("CREATE TABLE pairs (a INTEGER, b INTEGER)");

    // One value for two placeholders. The error must state how many the statement takes.
    auto wrong_count = m_connection->execute("SELECT ? + ?", { std::int64_t { 1 } });
    ASSERT_TRUE(wrong_count.is_error());
    EXPECT_NE(wrong_count.error().message.find("2 parameters"), std::string::npos) << wrong_count.error().message;

    auto bad_statement = m_connection->execute("SELEC ?", { std::int64_t { 1 } });
    ASSERT_TRUE(bad_statement.is_error());
    EXPECT_NE(bad_statement.error().message.find("syntax error"), std::string::npos);

    auto missing_table = m_connection->append_rows("no_such_table", { { std::int64_t { 1 } } });
    ASSERT_TRUE(missing_table.is_error());
    EXPECT_NE(missing_table.error().message.find("no_such_table"), std::string::npos) << missing_table.error().message;

    // A row with one value for a table of two columns. Only the presence of a message is checked,
    // since its wording is not fixed here.
    auto short_row = m_connection->append_rows("pairs", { { std::int64_t { 1 } } });
    ASSERT_TRUE(short_row.is_error());
    EXPECT_FALSE(short_row.error().message.empty());
}

} // namespace

// prepare_single must accept the text as exactly one statement and report its kind. Lower case,
// surrounding spaces, a trailing semicolon, a leading WITH or a leading FROM make no difference to
// a Select, and INSTALL is reported as Load just like LOAD.
TEST_F(DuckDbConnection, ClassifiesOneStatementWithoutRunningIt)
{
    struct Case {
        char const* sql;
        StatementType type;
    };
    Case const cases[] = {
        { "SELECT 1", StatementType::Select },
        { "  select 1;  ", StatementType::Select },
        { "WITH t AS (SELECT 1 AS x) SELECT x FROM t", StatementType::Select },
        { "FROM range(3)", StatementType::Select },
        { "CREATE TABLE made (x INTEGER)", StatementType::Create },
        { "COPY (SELECT 1) TO 'out.csv'", StatementType::Copy },
        { "ATTACH 'other.db'", StatementType::Attach },
        { "INSTALL httpfs", StatementType::Load },
        { "LOAD json", StatementType::Load },
        { "SET threads = 1", StatementType::Set },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto statement = m_connection->prepare_single(c.sql);
        ASSERT_FALSE(statement.is_error()) << statement.error().message;
        EXPECT_EQ(statement.value()->type(), c.type);
    }
    // Preparing ran nothing: the table of the CREATE case does not exist.
    EXPECT_TRUE(m_connection->query("SELECT * FROM made").is_error());
}

TEST_F(DuckDbConnection, RunsAPreparedStatementAgainWithoutPreparingIt)
{
    query_ok("CREATE TABLE counted (x INTEGER)");
    auto statement = m_connection->prepare_single("SELECT count(*) FROM counted");
    ASSERT_FALSE(statement.is_error()) << statement.error().message;
    // The loop variable is also the expected count. One row is inserted after each run, so the
    // same statement must see 0, 1 and then 2 rows; a result kept from the first run would fail in
    // the second round.
    for (std::int64_t rows = 0; rows < 3; ++rows) {
        SCOPED_TRACE(rows);
        auto result = statement.value()->run();
        ASSERT_FALSE(result.is_error()) << result.error().message;
        EXPECT_EQ(result.value().rows.at(0).at(0), Value(rows));
        query_ok("INSERT INTO counted VALUES (1)");
    }

    // Preparing succeeds because the error is raised only when the expression is evaluated. It
    // must therefore surface from run, with the engine's text.
    auto failing = m_connection->prepare_single("SELECT 1 / 0 = 1 OR error('boom')");
    ASSERT_FALSE(failing.is_error()) << failing.error().message;
    auto failed = failing.value()->run();
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.error().message.find("boom"), std::string::npos) << failed.error().message;
}

TEST_F(DuckDbConnection, RunsAPreparedStatementWithTheValuesOfEachRun)
{
    // The casts give the placeholders their types, since a bare question mark has none.
    auto statement = m_connection->prepare_single("SELECT ?::BIGINT * 2 AS twice, ?::VARCHAR AS text");
    ASSERT_FALSE(statement.is_error()) << statement.error().message;
    struct Case {
        std::vector<Parameter> parameters;
        Value twice;
        Value text;
    };
    // The last case has a Null, whose double is Null again, beside an empty string, which must
    // stay distinct from Null. In the second round the first case follows it, so a Null left bound
    // would show.
    Case const cases[] = {
        { { std::int64_t { 1 }, std::string("a") }, std::int64_t { 2 }, std::string("a") },
        { { std::int64_t { 21 }, std::string("it's; DROP TABLE x") }, std::int64_t { 42 },
            std::string("it's; DROP TABLE x") },
        { { Null {}, std::string("") }, Null {}, std::string("") },
    };
    // Twice round: each run reads its own values, never those of the run before.
    for (int round = 0; round < 2; ++round) {
        for (auto const& c : cases) {
            // Every case needs a string as its second parameter; std::get throws for any other
            // alternative.
            SCOPED_TRACE(std::get<std::string>(c.parameters[1]) + ", round " + std::to_string(round + 1));
            auto result = statement.value()->execute(c.parameters);
            ASSERT_FALSE(result.is_error()) << result.error().message;
            EXPECT_EQ(result.value().rows.at(0).at(0), c.twice);
            EXPECT_EQ(result.value().rows.at(0).at(1), c.text);
        }
    }
    // The count is checked against the statement's two placeholders, and the message gives both
    // numbers.
    auto short_of_one = statement.value()->execute({ std::int64_t { 1 } });
    ASSERT_TRUE(short_of_one.is_error());
    EXPECT_NE(short_of_one.error().message.find("takes 2 parameters, but 1 were given"), std::string::npos)
        << short_of_one.error().message;
    // A refused run leaves the statement fit for the next.
    auto again = statement.value()->execute({ std::int64_t { 3 }, std::string("b") });
    ASSERT_FALSE(again.is_error()) << again.error().message;
    EXPECT_EQ(again.value().rows.at(0).at(0), Value(std::int64_t { 6 }));
}

TEST_F(DuckDbConnection, RefusesToClassifyAnythingButOneStatement)
{
    struct Case {
        char const* sql;
        char const* message_part;
    };
    // The second case expects the count of three although no table x exists, so the count has to
    // be reported ahead of any error about the missing table. Empty text holds no statement and
    // must be refused too.
    Case const cases[] = {
        { "SELECT 1; SELECT 2", "holds 2" },
        { "SELECT 1; DROP TABLE x; SELECT 3", "holds 3" },
        { "", "" },
        { "SELEC 1", "syntax error" },
        { "SELECT * FROM missing_table", "missing_table" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto statement = m_connection->prepare_single(c.sql);
        ASSERT_TRUE(statement.is_error());
        // An empty message_part is found in any string, so for the empty statement only the
        // refusal itself is tested.
        EXPECT_NE(statement.error().message.find(c.message_part), std::string::npos) << statement.error().message;
    }
}

TEST(DuckDbDatabase, ReadsAbsentTablesThroughTheirMappedTableFunctions)
{
    auto database = Database::open_in_memory(library_path());
    ASSERT_FALSE(database.is_error()) << database.error().message;
    // Maps a table name to a table function and its arguments. The macro named here is created
    // only further down, so the mapping has to be resolved when a query uses the name, not when it
    // is set.
    database.value()->set_table_functions({
        { "numbers", { "some_numbers", { "3" } } },
        { "quoted", { "some_numbers", { "2' OR 1 = 1 --" } } },
    });
    auto connection = database.value()->connect().release_value();
    // Arguments arrive as text, so the macro casts its own: "3" becomes range(3), which yields the
    // rows 0, 1 and 2.
    ASSERT_FALSE(connection->query("CREATE MACRO some_numbers(count) AS TABLE SELECT * FROM range(count::BIGINT) t(n)")
                     .is_error());

    struct Case {
        char const* sql;
        std::int64_t count;
    };
    // The self-join uses the mapped name twice in one statement. Both uses must resolve, and
    // matching n with n gives three rows again.
    Case const cases[] = {
        { "SELECT count(*) FROM numbers", 3 },
        { "SELECT count(*) FROM numbers a JOIN numbers b ON a.n = b.n", 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = connection->query(c.sql);
        ASSERT_FALSE(result.is_error()) << result.error().message;
        EXPECT_EQ(result.value().rows.at(0).at(0), Value(c.count));
    }
    // A table of the catalog wins over the mapping, and unmapped names stay unknown.
    ASSERT_FALSE(connection->query("CREATE TABLE numbers AS SELECT 1 AS n").is_error());
    // The real table has one row where the mapped function gives three, so the count tells which
    // of them was read.
    auto own = connection->query("SELECT count(*) FROM numbers");
    ASSERT_FALSE(own.is_error()) << own.error().message;
    EXPECT_EQ(own.value().rows.at(0).at(0), Value(std::int64_t { 1 }));
    // An argument is a value, never SQL text.
    auto quoted = connection->query("SELECT * FROM quoted");
    // The cast to BIGINT inside the macro fails and quotes the whole argument, which shows that it
    // arrived in one piece. Pasted into the SQL, its quote would have ended the literal early.
    ASSERT_TRUE(quoted.is_error());
    EXPECT_NE(quoted.error().message.find("2' OR 1 = 1 --"), std::string::npos) << quoted.error().message;
    // This name is mapped only later in the test, so the same query text first fails and then
    // succeeds on one connection.
    auto unknown = connection->query("SELECT * FROM letters");
    ASSERT_TRUE(unknown.is_error());
    EXPECT_NE(unknown.error().message.find("letters"), std::string::npos);

    // A second mapping replaces the first: its names resolve, the first one's are gone.
    database.value()->set_table_functions({ { "letters", { "some_numbers", { "5" } } } });
    auto replaced = connection->query("SELECT count(*) FROM letters");
    ASSERT_FALSE(replaced.is_error()) << replaced.error().message;
    EXPECT_EQ(replaced.value().rows.at(0).at(0), Value(std::int64_t { 5 }));
    auto gone = connection->query("SELECT * FROM quoted");
    // The error must now name the table itself and no longer the failed cast of its argument.
    ASSERT_TRUE(gone.is_error());
    EXPECT_NE(gone.error().message.find("quoted"), std::string::npos) << gone.error().message;
}

// A sum over a range this long runs for hours: only an interruption ends it within a test.
constexpr char const* endless_sql = "SELECT sum(range) FROM range(1000000000000)";

// Runs each kind of limit through all three ways to execute a statement: query, execute and a
// prepared run.
TEST_F(DuckDbConnection, InterruptsAStatementAtItsDeadlineOrStop)
{
    using namespace std::chrono_literals;
    std::stop_source already_stopped;
    already_stopped.request_stop();
    // Declared before the thread that refers to it, so it is destroyed only after the jthread has
    // joined.
    std::stop_source stopped_while_running;
    // The stop lands while the first case runs (or, on a slow machine, before it starts: interrupted all the same).
    std::jthread const stopper([&stopped_while_running] {
        std::this_thread::sleep_for(100ms);
        stopped_while_running.request_stop();
    });

    struct Case {
        char const* name;
        // Holds an optional deadline and a stop token. A default-constructed token can never be
        // stopped, so {} leaves the deadline as the only limit.
        QueryLimits limits;
        std::string_view expected;
    };
    // The deadlines are fixed when the table is built, not when a case starts. The first case
    // takes about 100ms, so the 200ms deadline still lies ahead when the second one begins.
    Case const cases[] = {
        { "stop requested during the run", { std::nullopt, stopped_while_running.get_token() }, stopped_message },
        { "deadline", { std::chrono::steady_clock::now() + 200ms, {} }, timed_out_message },
        { "deadline already passed", { std::chrono::steady_clock::now() - 1s, {} }, timed_out_message },
        { "stop requested before the run", { std::nullopt, already_stopped.get_token() }, stopped_message },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto queried = m_connection->query(endless_sql, c.limits);
        ASSERT_TRUE(queried.is_error());
        EXPECT_EQ(queried.error().message, c.expected);
        // The query above ended because its limit was reached, so this call and the prepared run
        // below start with a limit that is already up. They must report the same message as an
        // interruption in mid-run.
        auto executed = m_connection->execute(endless_sql, {}, c.limits);
        ASSERT_TRUE(executed.is_error());
        EXPECT_EQ(executed.error().message, c.expected);
        // Preparing takes no limits and does not start the sum, so it succeeds even when the
        // case's deadline has passed.
        auto statement = m_connection->prepare_single(endless_sql);
        ASSERT_FALSE(statement.is_error()) << statement.error().message;
        auto ran = statement.value()->run(c.limits);
        ASSERT_TRUE(ran.is_error());
        EXPECT_EQ(ran.error().message, c.expected);
    }
    // The connection serves the next statement as usual, within limits that never fire.
    std::stop_source unused;
    // The token belongs to a source that could be stopped but is not, so both kinds of limit are
    // present and neither fires.
    auto next = m_connection->query("SELECT 42", { std::chrono::steady_clock::now() + 1h, unused.get_token() });
    ASSERT_FALSE(next.is_error()) << next.error().message;
    EXPECT_EQ(next.value().rows.at(0).at(0), Value(std::int64_t { 42 }));
    // An engine error within the limits stays the engine's.
    auto failed = m_connection->query("SELECT * FROM missing_table", { std::chrono::steady_clock::now() + 1h, {} });
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.error().message.find("missing_table"), std::string::npos) << failed.error().message;
}

// A statement due sooner than one already watched is interrupted at its own deadline, not left waiting for the other
// one's: the long one is still running when the short ones have ended, and ends at its stop.
TEST_F(DuckDbConnection, AStatementDueSoonerThanOneRunningEndsAtItsOwnDeadline)
{
    using namespace std::chrono_literals;
    // The long statement needs a connection of its own, as m_connection runs the short ones
    // meanwhile.
    auto other = m_database->connect();
    ASSERT_FALSE(other.is_error()) << other.error().message;
    // These three must be declared before the thread that uses them: an early return from a failed
    // assertion joins the thread first and destroys them afterwards.
    std::stop_source stop;
    std::atomic<bool> long_one_ended { false };
    std::string long_outcome;
    std::jthread long_one([&] {
        // The lambda does not take the jthread's own stop token, so destroying the thread does not
        // end the query. After a failed assertion, the 10s deadline is what bounds the wait.
        auto queried = other.value()->query(endless_sql, { std::chrono::steady_clock::now() + 10s, stop.get_token() });
        // The outcome is a plain string and is read only after join, which makes that read free of
        // a race. The atomic flag is what the test may look at while the thread still runs.
        long_outcome = queried.is_error() ? queried.error().message : "finished";
        long_one_ended = true;
    });
    // Four rounds of 60ms and 100ms take about 640ms, far less than the 10s of the long statement,
    // which should therefore still be running after the loop.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Past the watcher's repeated interrupts of the round before, it waits for nothing but the long deadline.
        std::this_thread::sleep_for(60ms);
        auto queried = m_connection->query(endless_sql, { std::chrono::steady_clock::now() + 100ms, {} });
        ASSERT_TRUE(queried.is_error());
        EXPECT_EQ(queried.error().message, timed_out_message);
    }
    // Has to come before the stop is requested, since the long statement may end at any moment
    // after that.
    EXPECT_FALSE(long_one_ended);
    stop.request_stop();
    long_one.join();
    EXPECT_EQ(long_outcome, stopped_message);
}

// Statements running at once on several connections are each interrupted by their own limits alone: a stop or a
// deadline of one never ends another, and one within its limits finishes with its result.
TEST_F(DuckDbConnection, StatementsRunningAtOnceAreInterruptedByTheirOwnLimitsAlone)
{
    using namespace std::chrono_literals;
    // Filled completely before a thread starts, because growing the vector would move the elements
    // that the threads access.
    std::vector<std::unique_ptr<Connection>> connections;
    for (int index = 0; index < 3; ++index) {
        auto connection = m_database->connect();
        ASSERT_FALSE(connection.is_error()) << connection.error().message;
        connections.push_back(connection.release_value());
    }
    std::stop_source stopped;
    // Never asked to stop. Unlike an empty token, its token could still fire, so the short
    // statements run with a live stop source.
    std::stop_source never;
    auto const far = std::chrono::steady_clock::now() + 1h;
    // Each thread writes only its own slot. The slots are read after the block, whose end joins
    // the three threads.
    std::string outcomes[3];
    {
        // Ends by the stop alone, as its deadline is an hour away.
        std::jthread const stops([&] {
            auto queried = connections[0]->query(endless_sql, { far, stopped.get_token() });
            outcomes[0] = queried.is_error() ? queried.error().message : "finished";
        });
        // Ends by its deadline alone, as its token is empty.
        std::jthread const times_out([&] {
            auto queried = connections[1]->query(endless_sql, { std::chrono::steady_clock::now() + 300ms, {} });
            outcomes[1] = queried.is_error() ? queried.error().message : "finished";
        });
        // Forty pauses of 20ms keep this thread going for at least 800ms, past the stop at about
        // 100ms and the deadline at about 300ms. An interrupt meant for a neighbour would show up
        // as an error in one of its rounds.
        std::jthread const finishes([&] {
            // Short statements one after another, each watched until well after the others were interrupted.
            for (int round = 0; round < 40; ++round) {
                auto queried = connections[2]->query("SELECT 42", { far, never.get_token() });
                if (queried.is_error() || queried.value().rows.at(0).at(0) != Value(std::int64_t { 42 })) {
                    // The reason is stored as text and compared in the main thread, so a failure
                    // shows what went wrong.
                    outcomes[2] = queried.is_error() ? queried.error().message : "a wrong result";
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
            outcomes[2] = "finished";
        });
        // Gives the threads time to start, so that the stop normally meets a running statement.
        std::this_thread::sleep_for(100ms);
        stopped.request_stop();
    }
    EXPECT_EQ(outcomes[0], stopped_message);
    EXPECT_EQ(outcomes[1], timed_out_message);
    EXPECT_EQ(outcomes[2], "finished");
}
