/*
 * Checks how a model hands out its reader and writer pools, and the table set-up that runs on the
 * way. Each test builds a fixture from a configuration text, puts a model on the fixture's pools
 * and asks for a reader or writer. What happened is then read back from the SQL the fixture
 * recorded, from captured log events and from the pool's availability and missed count. Taking the
 * statements also empties the record, so each check sees just what was sent since the last take.
 */
#include "tarn_orm/schema/model.hpp"

#include <tarn_orm/executor/executor.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/schema_fixture.hpp>
#include <test_support/result.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using tarn_orm::schema::Model;
using tarn_orm::testing::event_lines;
using tarn_orm::testing::note_definition;
using tarn_orm::testing::SchemaFixture;

// Matches the quoted form that the model sends. A table a test creates by hand as plain `note`,
// without backquotes, does not count.
bool is_create_table(std::string const& sql)
{
    return sql.starts_with("CREATE TABLE IF NOT EXISTS `note`");
}

// Reader and writer each run the whole set-up on their own first use, and neither repeats it. The
// writer's run finds the table, columns and indexes in place, which is why the same five
// statements change nothing.
TEST(ModelAccessors, FirstUseSetsTheTableUpInOrderOncePerAccessor)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    auto const* reader = TARN_ASSERT_OK(model.acquire_reader());
    auto const statements = fixture.take_statements();
    // One CREATE TABLE, one query for the live columns and three indexes make 5. The assertion has
    // to stop the test on another size, since the lines below index up to 4.
    ASSERT_EQ(statements.size(), 5U);
    EXPECT_TRUE(is_create_table(statements[0])) << statements[0];
    EXPECT_TRUE(statements[1].starts_with("SELECT p.name AS column_name")) << statements[1];
    // The two spaces are where UNIQUE stands for a unique index, as in the `code` statement below.
    // The comparison is exact, so spacing counts.
    EXPECT_EQ(statements[2], "CREATE  INDEX IF NOT EXISTS note_status_index ON `note` (status);");
    EXPECT_EQ(statements[3], "CREATE  INDEX IF NOT EXISTS note_created_at_index ON `note` (created_at);");
    EXPECT_EQ(statements[4], "CREATE UNIQUE INDEX IF NOT EXISTS note_code_index ON `note` (code);");

    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_reader()), reader);
    EXPECT_TRUE(fixture.take_statements().empty()); // later calls send nothing

    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_writer()), reader);
    EXPECT_EQ(fixture.take_statements(), statements); // the writer sets up once as well, changing nothing
    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_writer()), reader);
    EXPECT_TRUE(fixture.take_statements().empty());

    // The table works for the rows that follow.
    TARN_ASSERT_OK(tarn_orm::executor::execute(*reader, "INSERT INTO `note` (`id`, `name`) VALUES ('1', 'n');"));
    // The INSERT gave only `id` and `name`, so these three values come from the column defaults:
    // FALSE reads back as 0, and the list default keeps the blank in " b".
    auto const row = TARN_ASSERT_OK(
        tarn_orm::executor::fetch_optional(*reader, "SELECT `status`, `archived`, `tags` FROM `note`;"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value(0).as_text(), "Active");
    EXPECT_EQ(row->value(1).as_integer(), 0);
    EXPECT_EQ(row->value(2).as_text(), R"(["a"," b"])");
}

// A failed set-up is not remembered as done. The second call starts again from the CREATE and
// reports the same error.
TEST(ModelAccessors, AFailingCreateIsReportedAndRetriedWhole)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    auto definition = note_definition();
    // Column 3, counting from 0, is `extra`. Its type is left with an open bracket, so the parser
    // stumbles over the comma that follows it, hence `near ","` in the message.
    definition.columns[3].extra.insert_or_assign("column_type", "TEXT(");
    Model const model(std::move(definition), fixture.pools());
    std::string const message = "503 Service Unavailable: fail to acquire reader for the model `note`: near \",\": "
                                "syntax error";
    for (std::uint64_t attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // A new sink for each attempt keeps the first attempt's lines out of the second
        // comparison.
        tarn_core::trace::CaptureSink capture;
        auto const acquired = model.acquire_reader();
        ASSERT_TRUE(acquired.is_error());
        EXPECT_EQ(acquired.error().message(), message);
        // The database's text is already part of the message and is not chained as a source as
        // well.
        EXPECT_EQ(acquired.error().source(), nullptr);
        // The CREATE fails to prepare, so nothing ran: neither synchronisation nor indexes followed it.
        EXPECT_TRUE(fixture.take_statements().empty());
        EXPECT_EQ(event_lines(capture, "demo::model::note"),
            (std::vector<std::string> { "WARN demo::model::note " + message }));
        auto const failed = event_lines(capture, "tarn_orm::schema");
        ASSERT_EQ(failed.size(), 1U);
        EXPECT_TRUE(failed[0].starts_with("ERROR tarn_orm::schema fail to execute `CREATE TABLE IF NOT EXISTS `note`"));
        // The configuration has one sqlite section, so the front pool is the one the model uses.
        // Its missed count follows the attempts: 1, then 2.
        auto const& pool = *fixture.pools().get().value()->pools().front();
        EXPECT_FALSE(pool.available());
        EXPECT_EQ(pool.missed_count(), attempt);
    }
}

// Once the set-up is done, the model goes on returning the same pool even while it is marked
// unavailable. The missed count decides whether a call probes the connection first: 1, 2, 4, 8 and
// so on are due, the numbers between are not.
TEST(ModelAccessors, AKeptUnavailablePoolIsProbedAtPowersOfTwo)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    auto const* pool = TARN_ASSERT_OK(model.acquire_reader());
    fixture.take_statements();

    pool->mark_unavailable(); // count 1
    pool->add_missed();
    pool->add_missed(); // count 3
    tarn_core::trace::CaptureSink capture;
    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_reader()), pool); // no probe at 3; the lookup counts a miss
    EXPECT_EQ(pool->missed_count(), 4U);
    EXPECT_TRUE(event_lines(capture, "tarn_orm::manager").empty());
    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_reader()), pool); // probe at 4 succeeds
    EXPECT_TRUE(pool->available());
    EXPECT_EQ(pool->missed_count(), 0U);
    EXPECT_EQ(event_lines(capture, "tarn_orm::manager"),
        (std::vector<std::string> {
            "INFO tarn_orm::manager acquire a connection for the `main` service sucessfully" }));

    // A closed pool fails its probe: 4, then 5 from the probe, 6 from the lookup.
    pool->mark_unavailable();
    // The mark and three misses bring the count to 4, a power of two, so the next call probes.
    pool->add_missed();
    pool->add_missed();
    pool->add_missed();
    // Closing the inner pool makes that probe fail, while the pointer the model holds stays valid.
    pool->pool().close();
    // Drops the INFO line of the successful probe, so the comparison below sees only the failure.
    capture.clear();
    // A failed probe does not fail the call: the caller still gets the pool, now with a higher
    // count.
    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_reader()), pool);
    EXPECT_FALSE(pool->available());
    EXPECT_EQ(pool->missed_count(), 6U);
    EXPECT_EQ(event_lines(capture, "tarn_orm::manager"),
        (std::vector<std::string> { "ERROR tarn_orm::manager fail to acquire a connection for the `main` service: "
                                    "attempted to acquire a connection on a closed pool" }));
    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_reader()), pool); // 7: neither 8 nor a probe yet
    EXPECT_EQ(pool->missed_count(), 7U);
}

// The same failure is reported by both accessors, but only the reader changes the pool's state.
// SQLite compares column names without regard to case, so adding `name` next to `Name` is a
// duplicate.
TEST(ModelAccessors, OnlyTheReaderMarksThePoolForAFailedSynchronisation)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    auto const& pool = *fixture.pools().get().value()->pools().front();
    // A live column named in another letter case makes the ALTER of the declared one fail.
    TARN_ASSERT_OK(tarn_orm::executor::execute(pool, "CREATE TABLE note (id TEXT PRIMARY KEY, Name TEXT);"));

    // The writer has to go first. After the reader's failure the pool is unavailable, and the
    // checks that the writer left it alone could no longer hold.
    auto const writer = model.acquire_writer();
    ASSERT_TRUE(writer.is_error());
    EXPECT_EQ(writer.error().message(),
        "503 Service Unavailable: fail to acquire writer for the model `note`: duplicate column name: name");
    EXPECT_TRUE(pool.available());
    EXPECT_EQ(pool.missed_count(), 0U);

    auto const reader = model.acquire_reader();
    ASSERT_TRUE(reader.is_error());
    EXPECT_EQ(reader.error().message(),
        "503 Service Unavailable: fail to acquire reader for the model `note`: duplicate column name: name");
    EXPECT_FALSE(pool.available());
    EXPECT_EQ(pool.missed_count(), 1U);
}

// The only service is called `other`, so the lookup fails before any set-up. The error therefore
// lacks the `503` prefix, the model logs nothing, and the pool of the other service stays
// available.
TEST(ModelAccessors, WithoutAMainServiceTheLookupErrorPassesUnchanged)
{
    SchemaFixture fixture("[[sqlite]]\nname = \"other\"\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    tarn_core::trace::CaptureSink capture;
    auto const acquired = model.acquire_reader();
    ASSERT_TRUE(acquired.is_error());
    EXPECT_EQ(acquired.error().message(), "connection to the database is unavailable");
    EXPECT_TRUE(event_lines(capture, "demo::model::note").empty());
    EXPECT_TRUE(fixture.pools().get().value()->pools().front()->available());
}

// Acquiring succeeds although no table was created, because the set-up is skipped as a whole.
TEST(ModelAccessors, WithoutAutoMigrationTheFirstUseSendsNothing)
{
    SchemaFixture fixture("[database]\nauto-migration = false\n[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    auto const* pool = TARN_ASSERT_OK(model.acquire_reader());
    EXPECT_EQ(TARN_ASSERT_OK(model.acquire_reader()), pool);
    EXPECT_TRUE(fixture.take_statements().empty());
}

// Eight threads make the writer's first use at once. All of them must get the pool, and the set-up
// must have run a single time.
TEST(ModelAccessors, OverlappingFirstUsesSetUpOnce)
{
    SchemaFixture fixture("[[sqlite]]\ndatabase = \"a.db\"");
    Model const model(note_definition(), fixture.pools());
    auto const& pool = *fixture.pools().get().value()->pools().front();
    // The table starts with two of the nine columns, so a set-up has seven to add. A second run
    // working from the same old column list would show up as extra ALTER statements or a duplicate
    // column error.
    TARN_ASSERT_OK(tarn_orm::executor::execute(pool, "CREATE TABLE note (id TEXT PRIMARY KEY, name TEXT NOT NULL);"));
    fixture.take_statements();

    constexpr int thread_count = 8;
    std::vector<tarn_orm::manager::ConnectionPool const*> seen(thread_count, nullptr);
    // Each thread writes only to its own slot, so the vectors need no lock. They are sized
    // beforehand and never grow while the threads run.
    std::vector<std::string> errors(thread_count);
    std::atomic<int> ready { 0 };
    {
        // The inner block ends the life of the threads: a jthread joins when destroyed, so all
        // slots are written before the loop below reads them.
        std::vector<std::jthread> threads;
        for (int index = 0; index < thread_count; ++index) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference and outlives the block.
            threads.emplace_back([&, index] {
                ready += 1;
                while (ready.load() < thread_count) { } // start together
                auto acquired = model.acquire_writer();
                auto const slot = static_cast<std::size_t>(index);
                if (acquired.is_error())
                    errors[slot] = acquired.error().message();
                else
                    seen[slot] = acquired.value();
            });
        }
    }
    for (int index = 0; index < thread_count; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(errors[static_cast<std::size_t>(index)], "");
        EXPECT_EQ(seen[static_cast<std::size_t>(index)], &pool);
    }
    auto const statements = fixture.take_statements();
    auto const alters = std::count_if(
        statements.begin(), statements.end(), [](std::string const& sql) { return sql.starts_with("ALTER TABLE"); });
    EXPECT_EQ(alters, 7); // each missing column added once
    // Eight calls, one CREATE: the threads that did not run the set-up shared its result.
    EXPECT_EQ(std::count_if(statements.begin(), statements.end(), is_create_table), 1);
}

} // namespace
