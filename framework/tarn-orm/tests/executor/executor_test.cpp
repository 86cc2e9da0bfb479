/*
 * Runs SQL through the executor functions on SQLite files in temporary folders, and checks the
 * rows, counts, error texts, logged events and pool state that come back. A statement is sent
 * either to a pool, which lends a connection for that call, or to a connection the test acquired
 * and still holds. Most of the pools here are limited to one or two connections, so a test can
 * tell whether a statement reused a connection, waited for one or failed to get one. The
 * transaction test adds a second, independent connection that sees committed data only.
 */
#include "tarn_orm/executor/executor.hpp"

#include <tarn_orm/driver/connection.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/database_fixture.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

using tarn_orm::executor::acquire_connection;
using tarn_orm::executor::execute;
using tarn_orm::executor::execute_with_arguments;
using tarn_orm::executor::fetch;
using tarn_orm::executor::fetch_optional;
using tarn_orm::executor::fetch_optional_with_arguments;
using tarn_orm::executor::in_transaction;
using tarn_orm::testing::event_lines;
using tarn_orm::testing::PoolsFixture;
using test_support::TemporaryFolder;

// Rows 1 to `count` of a recursive query.
std::string counting_query(int count)
{
    // The first row is 1 whatever the count is, so the query gives at least one row. With a count
    // of 3 the recursive half adds 2 and 3 and then stops, because 3 < 3 is false.
    return "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(count)
        + ") SELECT x FROM n;";
}

TEST(Executor, FetchStopsAtTheRowLimit)
{
    struct Case {
        std::string_view label;
        std::string_view database_table;
        int rows;
        // Rows the caller receives, which is the smaller of the row limit and the rows of the
        // query.
        std::size_t expected;
        std::vector<std::string> events;
    };
    // The warning needs a row beyond the limit: 3 rows at a limit of 3 log nothing, while 10001
    // rows at the default limit give 10000 rows and one warning. A limit of 0 is a real limit and
    // doesn't mean unlimited.
    Case const cases[] = {
        { "limit 2 of 5 rows", "max-rows = 2", 5, 2, { "WARN tarn_orm::executor result cut at 2 rows" } },
        { "limit 0", "max-rows = 0", 3, 0, { "WARN tarn_orm::executor result cut at 0 rows" } },
        { "exactly the limit", "max-rows = 3", 3, 3, {} },
        { "default limit, exactly 10000", "", 10000, 10000, {} },
        { "default limit, 10001 rows", "", 10001, 10000, { "WARN tarn_orm::executor result cut at 10000 rows" } },
    };
    TemporaryFolder directory;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // The limit has to stand under the `[database]` header, ahead of `[[sqlite]]`, since a
        // TOML key belongs to the last header before it. The cases can share one file because the
        // query reads no table.
        PoolsFixture fixture(
            "[database]\n" + std::string(c.database_table) + "\n[[sqlite]]\ndatabase = \"a.db\"", directory.path());
        ASSERT_TRUE(fixture.built());
        // Created after the pools, so the warning that building them logs is not among the events
        // compared below.
        tarn_core::trace::CaptureSink capture;
        auto const rows = TARN_ASSERT_OK(fetch(fixture.pool(0), counting_query(c.rows)));
        ASSERT_EQ(rows.size(), c.expected);
        for (std::size_t index = 0; index < rows.size(); ++index)
            ASSERT_EQ(rows[index].value(0).as_integer(), static_cast<std::int64_t>(index + 1)); // result order
        EXPECT_EQ(event_lines(capture, "tarn_orm"), c.events);
    }
}

// A table of three rows behind a pool with a single connection. A test that holds this connection
// must run its statements on the held one; a statement sent to the pool meanwhile would wait for
// it until the acquire timeout.
class ExecutorOnTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // table being there.
        ASSERT_TRUE(m_fixture.built());
        TARN_ASSERT_OK(execute(pool(), "CREATE TABLE item (id TEXT PRIMARY KEY, name TEXT, size INTEGER);"));
        TARN_ASSERT_OK(execute(pool(), "INSERT INTO item VALUES ('a', 'one', 1), ('b', 'two', 2), ('c', 'three', 3);"));
    }

    [[nodiscard]] tarn_orm::manager::ConnectionPool const& pool() const { return m_fixture.pool(0); }

    // Must stay above the fixture: members are initialised in declaration order and the fixture
    // needs this path. Destruction runs the other way, so the folder outlives the pools that have
    // files in it.
    TemporaryFolder m_directory;
    PoolsFixture m_fixture { "[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = 1", m_directory.path() };
};

TEST_F(ExecutorOnTable, FetchOptionalGivesTheFirstRow)
{
    // The query matches three rows and the optional takes the first. The order by size is what
    // makes that 'one'.
    auto const row = TARN_ASSERT_OK(fetch_optional(pool(), "SELECT name FROM item ORDER BY size;"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value(0).as_text(), "one");
    EXPECT_EQ(row->column(0).name, "name");
    EXPECT_EQ(row->column(0).declared_type, "TEXT");
    // No matching row is a success with an empty optional, not an error.
    auto const none = TARN_ASSERT_OK(fetch_optional(pool(), "SELECT name FROM item WHERE size > 5;"));
    EXPECT_FALSE(none.has_value());
}

TEST_F(ExecutorOnTable, BindsArgumentsAsText)
{
    std::string const id = "0190a6f4-2b1c-7d3e-9f00-123456789abc";
    // The views point into `id`, which has to live until the statement has run.
    std::array<std::string_view, 2> const arguments { id, "four" };
    auto held = TARN_ASSERT_OK(acquire_connection(pool()));
    auto const inserted = TARN_ASSERT_OK(
        execute_with_arguments(held, "INSERT INTO item (id, name, size) VALUES (?1, ?2, 4);", arguments));
    EXPECT_EQ(inserted.rows_affected, 1U);
    // The primary key is text, so SQLite numbers the rows separately. SetUp inserted rows 1 to 3,
    // which makes this one 4.
    EXPECT_EQ(inserted.last_insert_rowid, 4);
    std::array<std::string_view, 1> const key { id };
    auto const row
        = TARN_ASSERT_OK(fetch_optional_with_arguments(held, "SELECT id, name FROM item WHERE id = ?1;", key));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value(0).text_view(), id);
    EXPECT_EQ(row->value_of("name")->as_text(), "four");

    // An update that matches nothing succeeds and reports 0 rows.
    auto const updated = TARN_ASSERT_OK(execute(held, "UPDATE item SET size = 9 WHERE id = 'nothing';"));
    EXPECT_EQ(updated.rows_affected, 0U);
    auto const schema = TARN_ASSERT_OK(execute(held, "CREATE INDEX IF NOT EXISTS item_size ON item (size);"));
    EXPECT_EQ(schema.rows_affected, 0U); // no stale count of the statement before
}

TEST_F(ExecutorOnTable, ReusesAPreparedStatement)
{
    std::string_view const sql = "SELECT count(*) FROM item;";
    auto held = TARN_ASSERT_OK(acquire_connection(pool()));
    auto& connection = held.connection();
    // The count belongs to the connection and SetUp has already run statements on it, so the test
    // compares with this starting value instead of a fixed number.
    auto const before = connection.prepare_count();
    TARN_ASSERT_OK(fetch_optional(held, sql));
    EXPECT_EQ(connection.prepare_count(), before + 1);
    // The statement text is the same as in the run above, so these three runs find it prepared and
    // the count stays one above the start.
    for (int run = 0; run < 3; ++run) {
        auto const row = TARN_ASSERT_OK(fetch_optional(held, sql));
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->value(0).as_integer(), 3);
    }
    EXPECT_EQ(connection.prepare_count(), before + 1);
}

TEST_F(ExecutorOnTable, ASyntaxErrorReturnsSqliteTextWithoutACheck)
{
    tarn_core::trace::CaptureSink capture;
    auto const result = execute(pool(), "SELEC * FROM item;");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "near \"SELEC\": syntax error");
    // The error has two layers: its own message is the specific text for this statement, and its
    // source carries SQLite's general text for the result code.
    ASSERT_NE(result.error().source(), nullptr);
    EXPECT_EQ(result.error().source()->message(), "SQL logic error");
    auto const missing = fetch(pool(), "SELECT * FROM missing;");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "no such table: missing");
    // A statement that SQLite refuses says nothing about the connection. No service check runs, so
    // nothing is logged and the pool keeps its state, unlike after a pool timeout.
    EXPECT_TRUE(event_lines(capture, "tarn_orm").empty());
    EXPECT_TRUE(pool().available());
    EXPECT_EQ(pool().missed_count(), 0U);
}

TEST_F(ExecutorOnTable, AnErrorAfterSomeRowsDropsThem)
{
    // The third row makes json() fail.
    auto const rows
        = fetch(pool(), "SELECT CASE WHEN size < 3 THEN size ELSE json('{bad') END FROM item ORDER BY size;");
    // Sizes 1 and 2 would give good values, but the caller gets the error alone and no partial
    // result.
    ASSERT_TRUE(rows.is_error());
    EXPECT_EQ(rows.error().message(), "malformed JSON");
}

TEST(Executor, APoolTimeOutChecksEveryServiceFirst)
{
    TemporaryFolder directory;
    // One connection and a timeout of zero: while it is held, another acquire on this service
    // fails at once instead of waiting.
    PoolsFixture fixture("[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = 1\nacquire-timeout = \"0s\"\n"
                         "[[sqlite]]\nname = \"other\"\ndatabase = \"b.db\"",
        directory.path());
    ASSERT_TRUE(fixture.built());
    auto const& main = fixture.pool(0);
    auto held = TARN_ASSERT_OK(acquire_connection(main));

    tarn_core::trace::CaptureSink capture;
    auto const result = execute(main, "SELECT 1;");
    ASSERT_TRUE(result.is_error());
    // The caller gets the timeout of the pool it asked for, even though the check finds the other
    // service working.
    EXPECT_EQ(result.error().message(), "pool timed out while waiting for an open connection");
    EXPECT_EQ(event_lines(capture, "tarn_orm"),
        (std::vector<std::string> { "ERROR tarn_orm::manager fail to acquire a connection for the `main` service: pool "
                                    "timed out while waiting for an open connection",
            "INFO tarn_orm::manager acquire a connection for the `other` service sucessfully" }));
    EXPECT_FALSE(main.available());
    // The failed statement and the failed check of the same service add up to one miss, not two.
    EXPECT_EQ(main.missed_count(), 1U);

    // The held connection still serves its holder.
    auto const row = TARN_ASSERT_OK(fetch_optional(held, "SELECT 2;"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value(0).as_integer(), 2);
}

TEST(Executor, StatementsOfManyThreadsShareOnePool)
{
    TemporaryFolder directory;
    // Four threads compete for two connections, so some statements have to wait for one to come
    // back.
    PoolsFixture fixture("[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = 2", directory.path());
    ASSERT_TRUE(fixture.built());
    auto const& pool = fixture.pool(0);
    TARN_ASSERT_OK(execute(pool, "CREATE TABLE hit (thread INTEGER);"));
    constexpr int thread_count = 4;
    constexpr int inserts = 25;
    std::atomic<int> failures { 0 };
    {
        // The threads join when this vector goes out of scope. The block therefore ends before the
        // failures and rows are read, and by then each insert is finished.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < thread_count; ++thread) {
            // The thread number is captured by value because the loop changes it while the threads
            // run.
            threads.emplace_back([&, thread] {
                for (int insert = 0; insert < inserts; ++insert) {
                    if (execute(pool, "INSERT INTO hit VALUES (" + std::to_string(thread) + ");").is_error())
                        failures += 1;
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    auto const count = TARN_ASSERT_OK(fetch_optional(pool, "SELECT count(*) FROM hit;"));
    // 4 threads with 25 inserts each give 100 rows; a lost insert would show here even if it had
    // reported success.
    EXPECT_EQ(count->value(0).as_integer(), thread_count * inserts);
    EXPECT_LE(pool.pool().size(), 2U);
}

TEST(Executor, ATransactionWritesAllOfItsStatementsOrNone)
{
    // One connection only and no wait for another: a statement of the operation that did not run on the
    // transaction's connection would fail at once.
    TemporaryFolder directory;
    PoolsFixture fixture(
        "[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = 1\nacquire-timeout = \"0s\"", directory.path());
    ASSERT_TRUE(fixture.built());
    auto const& pool = fixture.pool(0);
    // The trigger is the way to make a later statement fail: it refuses a total above 1. The first
    // item can be counted, a second one can't.
    TARN_ASSERT_OK(execute(pool,
        "CREATE TABLE item (name TEXT); CREATE TABLE counter (total INTEGER); INSERT INTO counter VALUES (0);"
        "CREATE TRIGGER refuse BEFORE UPDATE ON counter WHEN NEW.total > 1 BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;"));
    // What another connection sees: only what was committed.
    auto const outside = TARN_ASSERT_OK(tarn_orm::driver::Connection::open({ .filename = directory.path() / "a.db" }));
    // Gives items and total as one text, so "1/1" means one item and a total of 1. A failed query
    // gives "?", which matches no expected value.
    auto committed = [&] {
        auto const row = outside->fetch_optional("SELECT (SELECT count(*) FROM item) || '/' || total FROM counter;");
        return row.is_error() || !row.value() ? std::string("?") : std::string(row.value()->value(0).as_text());
    };

    // The cases run in order on one database, so each starts from what the case before it left
    // behind.
    struct Case {
        std::string_view label;
        std::function<tarn_core::Result<void>()> operation;
        std::string_view error; // empty: commits
        std::string_view after;
    };
    // Sends its statements to the pool, not to a connection, and depends on the enclosing
    // transaction to route them. With one item committed, add(1) makes two items, the update sets
    // the total to 2 and the trigger refuses it; the insert must then be undone as well.
    auto add = [&](int count) -> tarn_core::Result<void> {
        for (int item = 0; item < count; ++item)
            TARN_TRY(execute(pool, "INSERT INTO item VALUES ('x');"));
        TARN_TRY(execute(pool, "UPDATE counter SET total = (SELECT count(*) FROM item);"));
        return {};
    };
    Case const cases[] = {
        { "both statements succeed", [&] { return add(1); }, "", "1/1" },
        { "the later statement fails", [&] { return add(1); }, "refused", "1/1" },
        { "the operation fails after writing",
            [&]() -> tarn_core::Result<void> {
                // The delete itself succeeds, so only the returned error can bring the row back.
                TARN_TRY(execute(pool, "DELETE FROM item;"));
                return tarn_core::error::Error("stopped");
            },
            "stopped", "1/1" },
        { "a nested operation joins and fails it",
            [&]() -> tarn_core::Result<void> {
                TARN_TRY(execute(pool, "DELETE FROM item;"));
                // After the delete there are 0 items, so adding one would pass the trigger; adding
                // two brings the total to 2 and fails. The nested error reaches the outer call,
                // whose rollback also restores the deleted row.
                return in_transaction(pool, [&] { return add(2); });
            },
            "refused", "1/1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const outcome = in_transaction(pool, c.operation);
        if (c.error.empty()) {
            EXPECT_FALSE(outcome.is_error()) << outcome.error().message();
        } else {
            ASSERT_TRUE(outcome.is_error());
            EXPECT_EQ(outcome.error().message(), c.error);
        }
        // Read through the outside connection: a change that was still open on the pool's
        // connection would not appear here.
        EXPECT_EQ(committed(), c.after);
        // The connection went back to the pool outside any transaction, so a new one can start on it.
        TARN_ASSERT_OK(execute(pool, "BEGIN; ROLLBACK;"));
    }
}

} // namespace
