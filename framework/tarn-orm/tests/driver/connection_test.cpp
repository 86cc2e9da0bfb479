/*
 * Exercises connections and the connection pool against real SQLite files in temporary folders.
 * The connection tests cover reading, multi-statement execution, constraint and disk failures,
 * aggregates, the statement cache and file permissions. The pool tests replace the clock with a
 * local variable, so idle time and lifetime pass without waiting. They tell a reused connection
 * from a new one by its prepare count, which starts at zero. The folder is declared before the
 * connections and pools, so these are destroyed first.
 */
#include <tarn_orm/driver/connection.hpp>
#include <tarn_orm/driver/pool.hpp>

#include <gtest/gtest.h>
#include <support/database_fixture.hpp>
#include <sys/stat.h>
#include <test_support/file_size_limit.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using tarn_orm::driver::Connection;
using tarn_orm::driver::ConnectOptions;
using tarn_orm::driver::Pool;
using tarn_orm::driver::PoolOptions;
using tarn_orm::driver::StorageClass;
using test_support::TemporaryFolder;

// A long result is gathered in blocks whose size follows the width of its rows: every row keeps its own values, of
// every storage class, across the blocks' boundaries, and a limit cuts the result at its row whether or not that row
// ends a block.
TEST(Connection, ReadsLongResultsRowByRowAcrossBlocks)
{
    TemporaryFolder directory;
    auto connection = TARN_ASSERT_OK(Connection::open({ .filename = directory.path() / "a.db" }));
    struct Case {
        std::string_view name;
        std::string_view columns;
        std::size_t width;
    };
    // The widths differ because the block size depends on them. The wider rows mix integers, text,
    // reals, blobs and NULLs, so a value that slipped into a neighbouring row or column would
    // show.
    Case const cases[] = {
        { "one column", "i", 1 },
        { "five columns", "i, 'row ' || i, i * 0.5, CASE WHEN i % 7 = 0 THEN NULL ELSE x'00ff' END, -i", 5 },
        { "seven columns", "i, 'row ' || i, i * 0.5, CASE WHEN i % 7 = 0 THEN NULL ELSE x'00ff' END, -i, i, i", 7 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The recursive query counts from 1 to 7000, so the expected content of a row follows from
        // its position alone.
        auto const sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 7000) SELECT "
            + std::string(c.columns) + " FROM n;";
        // The first limit equals the full length of the result; the other two stop partway.
        for (std::uint64_t const limit : { std::uint64_t { 7000 }, std::uint64_t { 3072 }, std::uint64_t { 1025 } }) {
            SCOPED_TRACE(limit);
            auto const fetched = TARN_ASSERT_OK(connection->fetch(sql, {}, limit));
            ASSERT_EQ(fetched.rows.size(), limit);
            // A limit that the result just reaches does not count as a cut, so 7000 gives false.
            EXPECT_EQ(fetched.cut, limit < 7000);
            for (std::size_t index = 0; index < fetched.rows.size(); ++index) {
                auto const& row = fetched.rows[index];
                // Row index 6 holds i = 7, so it must read "row 7", 3.5, NULL and, with five
                // columns, -7 at the end.
                auto const number = static_cast<std::int64_t>(index + 1);
                ASSERT_EQ(row.size(), c.width);
                ASSERT_EQ(row.value(0).as_integer(), number) << "row " << index;
                if (c.width == 1)
                    continue;
                ASSERT_EQ(row.value(1).as_text(), "row " + std::to_string(number)) << "row " << index;
                ASSERT_EQ(row.value(2).as_real(), static_cast<double>(number) * 0.5) << "row " << index;
                // Multiples of 7 are NULL and the rest are blobs, so the storage class changes
                // from row to row.
                ASSERT_EQ(row.value(3).storage_class(), number % 7 == 0 ? StorageClass::Null : StorageClass::Blob)
                    << "row " << index;
                // The last column is -i in the five-column query and i in the seven-column one.
                ASSERT_EQ(row.value(c.width - 1).as_integer(), c.width == 5 ? -number : number) << "row " << index;
            }
        }
    }
}

TEST(Connection, ReadsValuesWithTheirStorageClass)
{
    TemporaryFolder directory;
    auto connection = TARN_ASSERT_OK(Connection::open({ .filename = directory.path() / "a.db" }));
    auto const row
        = TARN_ASSERT_OK(connection->fetch_optional("SELECT NULL AS n, 7 AS i, 2.5 AS r, 'txt' AS t, x'0102' AS b;"));
    ASSERT_TRUE(row.has_value());
    StorageClass const expected[]
        = { StorageClass::Null, StorageClass::Integer, StorageClass::Real, StorageClass::Text, StorageClass::Blob };
    ASSERT_EQ(row->size(), 5U);
    for (std::size_t index = 0; index < 5; ++index) {
        SCOPED_TRACE(row->column(index).name);
        EXPECT_EQ(row->value(index).storage_class(), expected[index]);
        EXPECT_FALSE(row->column(index).declared_type.has_value()); // expressions have no declared type
    }
    // Values can be read as another type than the stored one: numbers give their text, and text
    // without leading digits gives 0 as an integer.
    EXPECT_EQ(row->value(1).as_text(), "7");
    EXPECT_EQ(row->value(2).as_text(), "2.5");
    EXPECT_EQ(row->value(3).as_integer(), 0);
    EXPECT_EQ(row->value(4).as_bytes().size(), 2U);
    // find returns the column's position and respects case, so "T" finds nothing.
    EXPECT_EQ(row->find("t"), 3U);
    EXPECT_FALSE(row->find("T").has_value());
}

TEST(Connection, EnforcesForeignKeysAndRunsEveryStatementOfAText)
{
    TemporaryFolder directory;
    auto connection = TARN_ASSERT_OK(Connection::open({ .filename = directory.path() / "a.db" }));
    auto const created
        = TARN_ASSERT_OK(connection->execute("CREATE TABLE parent (id INTEGER PRIMARY KEY);\n"
                                             "CREATE TABLE child (parent INTEGER REFERENCES parent(id));\n"
                                             "INSERT INTO parent VALUES (1); INSERT INTO parent VALUES (2);\n"));
    // The count adds up both single-row inserts, not just the last statement's.
    EXPECT_EQ(created.rows_affected, 2U);
    // No parent 5 exists. SQLite normally leaves foreign key checks off until a connection enables
    // them, so the refusal shows that opening does so.
    auto const refused = connection->execute("INSERT INTO child VALUES (5);");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "FOREIGN KEY constraint failed");
}

// A write on a full disk (here: no file may grow past the database's size) fails with SQLite's reason, and the
// database keeps every row it held, whole, for this connection and the next.
TEST(Connection, AWriteOnAFullDiskFailsAndLosesNothing)
{
    TemporaryFolder directory;
    auto const file = directory.path() / "a.db";
    auto connection = TARN_ASSERT_OK(Connection::open({ .filename = file }));
    TARN_ASSERT_OK(connection->execute("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('one'), ('two'), ('three');"));
    // Gives count and content in one string, or "no answer" if the query fails, so that a broken
    // database shows up as a plain mismatch in the comparisons below.
    auto const count = [](Connection& open) -> std::string {
        auto const row = open.fetch_optional("SELECT count(*) AS n, group_concat(x) AS xs FROM t;");
        if (row.is_error() || !row.value())
            return "no answer";
        return row.value()->value(0).as_text() + " " + row.value()->value(1).as_text();
    };
    struct Case {
        std::string_view name;
        std::string_view statement;
    };
    // hex doubles the length, so the single row is 600000 characters and the 400 rows hold 4000
    // each, far more than the small file has room for.
    Case const cases[] = {
        { "one large row", "INSERT INTO t VALUES (hex(randomblob(300000)));" },
        { "many rows in one transaction",
            "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO t SELECT hex(randomblob(2000)) FROM n; COMMIT;" },
        { "a new table", "CREATE TABLE u AS SELECT hex(randomblob(100000)) AS y;" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda bounds the life of the limit: it is gone once the statement returns, so the
        // rollback and the checks run without it.
        auto const written = [&] {
            test_support::FileSizeLimit const full(std::filesystem::file_size(file));
            return connection->execute(c.statement);
        }();
        ASSERT_TRUE(written.is_error());
        // SQLite may report the failed write in either of these ways, depending on where it hits
        // the limit.
        EXPECT_TRUE(
            written.error().message() == "disk I/O error" || written.error().message() == "database or disk is full")
            << written.error().message();
        (void)connection->execute("ROLLBACK;");
        // The result of the ROLLBACK is ignored because SQLite reports an error when no
        // transaction is open, as after a failed single statement. In the BEGIN case it ends a
        // transaction that may still be open.
        EXPECT_EQ(count(*connection), "3 one,two,three");
    }
    auto const check = TARN_ASSERT_OK(connection->fetch_optional("PRAGMA integrity_check;"));
    EXPECT_EQ(check->value(0).as_text(), "ok");
    // Closes the first connection, so the second one must find the rows in the database files and
    // not in the first one's memory.
    connection.reset();
    auto reopened = TARN_ASSERT_OK(Connection::open({ .filename = file }));
    EXPECT_EQ(count(*reopened), "3 one,two,three");
}

TEST(Connection, KnowsTheStddevAndVarianceAggregates)
{
    TemporaryFolder directory;
    auto connection = TARN_ASSERT_OK(Connection::open({ .filename = directory.path() / "a.db" }));
    TARN_ASSERT_OK(connection->execute("CREATE TABLE v (x REAL); INSERT INTO v VALUES (2), (4), (4), (4), (5), (5), "
                                       "(7), (9), (NULL);"));
    // The eight values have mean 5 and squared deviations 9+1+1+1+0+0+4+16 = 32. Dividing by 8 - 1
    // gives 32/7.
    auto const row = TARN_ASSERT_OK(connection->fetch_optional("SELECT variance(x), stddev(x) FROM v;"));
    EXPECT_NEAR(row->value(0).as_real(), 32.0 / 7.0, 1e-12); // sample variance; NULL skipped
    EXPECT_NEAR(row->value(1).as_real(), std::sqrt(32.0 / 7.0), 1e-12);
    // Just one row has x = 9. A sample variance would divide by 1 - 1, so the answer is NULL.
    auto const single = TARN_ASSERT_OK(connection->fetch_optional("SELECT variance(x) FROM v WHERE x = 9;"));
    EXPECT_TRUE(single->value(0).is_null());
}

TEST(Connection, EvictsTheLeastRecentlyUsedStatement)
{
    TemporaryFolder directory;
    auto connection
        = TARN_ASSERT_OK(Connection::open({ .filename = directory.path() / "a.db", .statement_cache_capacity = 2 }));
    TARN_ASSERT_OK(connection->fetch_optional("SELECT 1;"));
    TARN_ASSERT_OK(connection->fetch_optional("SELECT 2;"));
    // Using SELECT 1 again makes SELECT 2 the older entry, so the next new statement pushes that
    // one out.
    TARN_ASSERT_OK(connection->fetch_optional("SELECT 1;"));
    TARN_ASSERT_OK(connection->fetch_optional("SELECT 3;")); // evicts SELECT 2
    EXPECT_EQ(connection->cached_statement_count(), 2U);
    // Taken before the two probes: the cached SELECT 1 must leave the count alone, and the evicted
    // SELECT 2 must raise it by one.
    auto const prepared = connection->prepare_count();
    TARN_ASSERT_OK(connection->fetch_optional("SELECT 1;"));
    EXPECT_EQ(connection->prepare_count(), prepared);
    TARN_ASSERT_OK(connection->fetch_optional("SELECT 2;"));
    EXPECT_EQ(connection->prepare_count(), prepared + 1);
}

TEST(Pool, ChecksIdleConnectionsBeforeHandingThemOut)
{
    TemporaryFolder directory;
    // The clock and the hook capture these locals by reference, so they are declared before the
    // pool and outlive it.
    auto now = PoolOptions::Clock::time_point {};
    std::vector<std::chrono::seconds> idle_times;
    bool refuse = false;
    PoolOptions options;
    // With room for a single connection, a later acquire has to reuse the idle one or replace it.
    options.max_connections = 1;
    options.clock = [&] { return now; };
    // Records how long the connection sat idle; returning an error makes the pool give it up.
    options.before_acquire =
        [&](Connection&, PoolOptions::Clock::duration idle) -> tarn_core::Result<void, tarn_orm::driver::DriverError> {
        idle_times.push_back(std::chrono::duration_cast<std::chrono::seconds>(idle));
        if (refuse)
            return tarn_orm::driver::DriverError::database(1, "refused");
        return {};
    };
    // Creating the pool opens nothing; the first acquire does.
    auto pool = Pool::create_lazy({ .filename = directory.path() / "a.db" }, options);
    EXPECT_EQ(pool->size(), 0U);
    {
        // Leaving the block hands the connection back to the pool, and its idle time starts there.
        auto first = TARN_ASSERT_OK(pool->acquire()); // new connections are not checked
        TARN_ASSERT_OK(first->execute("CREATE TABLE t (x);"));
    }
    now += std::chrono::seconds(61);
    {
        auto second = TARN_ASSERT_OK(pool->acquire());
        // The one prepared statement is the CREATE TABLE from the first block.
        EXPECT_EQ(second->prepare_count(), 1U); // the same connection
    }
    refuse = true;
    now += std::chrono::seconds(5);
    {
        // The refusal does not reach the caller: acquire still succeeds, with a connection that
        // has prepared nothing yet.
        auto third = TARN_ASSERT_OK(pool->acquire()); // the refused one is closed, a new one opened
        EXPECT_EQ(third->prepare_count(), 0U);
    }
    // Two entries for three acquires: the hook ran for the idle connection both times, but not for
    // the newly opened ones, including the replacement.
    EXPECT_EQ(idle_times, (std::vector<std::chrono::seconds> { std::chrono::seconds(61), std::chrono::seconds(5) }));
    EXPECT_EQ(pool->size(), 1U);

    pool->close();
    auto const closed = pool->acquire();
    ASSERT_TRUE(closed.is_error());
    EXPECT_EQ(closed.error().message(), "attempted to acquire a connection on a closed pool");
}

TEST(Pool, ReplacesConnectionsPastTheirLifetime)
{
    TemporaryFolder directory;
    auto now = PoolOptions::Clock::time_point {};
    PoolOptions options;
    options.max_lifetime = std::chrono::seconds(100);
    options.clock = [&] { return now; };
    auto pool = Pool::create_lazy({ .filename = directory.path() / "a.db" }, options);
    {
        auto connection = TARN_ASSERT_OK(pool->acquire());
        TARN_ASSERT_OK(connection->execute("SELECT 1;"));
    }
    // One second past the limit of 100, so the idle connection is too old to be handed out again.
    now += std::chrono::seconds(101);
    auto connection = TARN_ASSERT_OK(pool->acquire());
    // The first connection had prepared a statement, so zero means this is a different one.
    EXPECT_EQ(connection->prepare_count(), 0U);
    // The old connection was replaced, not kept beside the new one.
    EXPECT_EQ(pool->size(), 1U);
}

TEST(Pool, AnUnopenableFileFailsWithSqliteTextAndThePath)
{
    TemporaryFolder directory;
    auto const folder = directory.path() / "a.db"; // a folder where the file should be
    std::filesystem::create_directory(folder);
    auto pool = Pool::create_lazy({ .filename = folder }, PoolOptions {});
    // Since the pool is lazy, the bad path is noticed here and not at creation.
    auto const acquired = pool->acquire();
    ASSERT_TRUE(acquired.is_error());
    EXPECT_EQ(acquired.error().message(), "unable to open database file: " + folder.string());
    // A failed open must not take up a place in the pool.
    EXPECT_EQ(pool->size(), 0U);
}

TEST(Connection, CreatesADatabaseReadableByItsOwnerOnly)
{
    // The mask 07777 drops the file type bits and leaves the permission bits for comparison.
    auto mode_of = [](std::filesystem::path const& path) {
        struct stat status { };
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    // Whatever the process's umask lets through, the file and the folders made for it are private.
    auto const previous_mask = ::umask(022);
    TemporaryFolder directory;
    // Neither data nor app exists yet, so opening has to create both.
    auto const file = directory.path() / "data" / "app" / "a.db";
    {
        auto connection = TARN_ASSERT_OK(Connection::open({ .filename = file }));
        TARN_ASSERT_OK(connection->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    }
    // Under a umask of 022, ordinary defaults would leave the file and folders readable by others.
    // These modes therefore have to come from the open itself.
    EXPECT_EQ(mode_of(file), 0600U);
    EXPECT_EQ(mode_of(directory.path() / "data" / "app"), 0700U);
    EXPECT_EQ(mode_of(directory.path() / "data"), 0700U);

    // An existing database keeps its mode and its rows.
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    {
        // The mode was just widened to 0640; opening again must not reset it to 0600.
        auto connection = TARN_ASSERT_OK(Connection::open({ .filename = file }));
        auto const row = TARN_ASSERT_OK(connection->fetch_optional("SELECT count(*) FROM t;"));
        EXPECT_EQ(row->value(0).as_integer(), 1);
    }
    EXPECT_EQ(mode_of(file), 0640U);

    // A folder that cannot be made is named with the system's reason.
    auto const blocked = directory.path() / "plain" / "sub" / "a.db";
    {
        // Makes "plain" a regular file, so no folder "sub" can be created below it. The block
        // closes the stream before the open is tried.
        std::ofstream plain(directory.path() / "plain");
    }
    auto const refused = Connection::open({ .filename = blocked });
    ASSERT_TRUE(refused.is_error());
    // The message names the folder that could not be made, not the database file.
    EXPECT_EQ(refused.error().message(),
        "unable to create the database folder " + blocked.parent_path().string() + ": Not a directory");
    ::umask(previous_mask);
}

} // namespace
