/*
 * Builds connection pools from TOML text and checks the settings, the choice of a pool by service
 * name, the health bookkeeping and the list that threads share. Building reads the configuration
 * but opens no connection, so a file that can't be opened shows up at the first check or acquire.
 * Each pool carries an availability flag and a count of misses: failed checks and pings change
 * them, successful ones reset them, and lookups read the flag. The shared list is built on first
 * use and then handed to each later caller, which is why its configuration must be in place before
 * that.
 */
#include <tarn_orm/manager/connection_pools.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/database_fixture.hpp>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using tarn_orm::manager::ConnectionPools;
using tarn_orm::testing::event_lines;
using tarn_orm::testing::parse_config;
using tarn_orm::testing::PoolsFixture;
using test_support::TemporaryFolder;

// One line per service: name, database, connections, durations, interval, cache, flags; then the row limit.
std::string describe(ConnectionPools const& list)
{
    // One text for all settings lets a case show a wrong default anywhere in it, not just in the
    // key it is about.
    std::string text;
    for (auto const& pool : list.pools()) {
        auto const& settings = pool->settings();
        // The durations are printed as bare counts in different units: lifetime and idle time in
        // seconds, so "2h" gives 7200 and "1m30s" gives 90, but the acquire timeout in
        // milliseconds, so its default of one minute gives 60000.
        text += settings.name + " " + settings.database + " max=" + std::to_string(settings.max_connections) + " min="
            + std::to_string(settings.min_connections) + " life=" + std::to_string(settings.max_lifetime.count())
            + " idle=" + std::to_string(settings.idle_timeout.count())
            + " acquire=" + std::to_string(settings.acquire_timeout.count())
            + " health=" + std::to_string(settings.health_check_interval)
            + " cache=" + std::to_string(settings.statement_cache_capacity) + (settings.read_only ? " ro" : "")
            + (pool->auto_migration() ? " migrate" : " fixed") + "; ";
    }
    return text + "rows=" + std::to_string(list.row_limit());
}

TEST(ConnectionPools, BuildsTheServicesOfTheConfiguration)
{
    struct Case {
        std::string_view label;
        std::string_view toml;
        std::string expected; // the description, or the error message
        // All events of the build, in order; an empty list means that nothing may be logged.
        std::vector<std::string> events;
    };
    // Logged last by the successful builds below, after warnings about single settings. The case
    // with a mismatched database type logs its error instead.
    std::string const lazily = "WARN tarn_orm connect to database services lazily";
    std::string const defaults = "max=16 min=1 life=86400 idle=3600 acquire=60000 health=60 cache=100";
    // Values of the wrong type or range count as absent: -1, 4294967296 (one more than 32 unsigned
    // bits hold), and a duration without a unit such as 3600. Zero is kept for the health
    // interval, the cache and the acquire timeout, but not for max-connections, which returns to
    // 16. With a maximum of 2, a minimum of 5 becomes 2. Migration is on unless the database table
    // or the service sets it to false, so neither can turn on what the other turned off.
    Case const cases[] = {
        { "defaults without a database table", "[[sqlite]]\ndatabase = \"a.db\"",
            "main a.db " + defaults + " migrate; rows=10000", { lazily } },
        { "no sqlite key", "[database]\nnamespace = \"x\"",
            "field `sqlite` should be an array of tables; please use `[[sqlite]]` to configure a list of database "
            "services",
            {} },
        { "a single table instead of an array", "[sqlite]\ndatabase = \"a.db\"",
            "field `sqlite` should be an array of tables; please use `[[sqlite]]` to configure a list of database "
            "services",
            {} },
        { "a service without database", "[[sqlite]]\nname = \"main\"", "field `database` should be a str", {} },
        { "a database that is no text", "[[sqlite]]\ndatabase = 3", "field `database` should be a str", {} },
        { "services in order, elements that are no tables skipped",
            "sqlite = [ { name = \"first\", database = \"1.db\" }, { database = \"2.db\" } ]",
            "first 1.db " + defaults + " migrate; main 2.db " + defaults + " migrate; rows=10000", { lazily } },
        { "bad numbers fall back to their defaults",
            "[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = -1\nmin-connections = 4294967296\n"
            "health-check-interval = -5\nstatement-cache-capacity = -1\nmax-lifetime = 3600\nidle-timeout = \"soon\"\n"
            "acquire-timeout = 5",
            "main a.db " + defaults + " migrate; rows=10000", { lazily } },
        { "good values replace the defaults",
            "[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = 4\nmin-connections = 2\nhealth-check-interval = 0\n"
            "statement-cache-capacity = 0\nmax-lifetime = \"2h\"\nidle-timeout = \"1m30s\"\nacquire-timeout = \"0s\"\n"
            "read-only = true",
            "main a.db max=4 min=2 life=7200 idle=90 acquire=0 health=0 cache=0 ro migrate; rows=10000", { lazily } },
        { "zero connections keep the default with a warning", "[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = 0",
            "main a.db " + defaults + " migrate; rows=10000",
            { "WARN tarn_orm `max-connections` of the `main` service is 0; the default 16 is used", lazily } },
        { "min-connections above max-connections is lowered",
            "[[sqlite]]\ndatabase = \"a.db\"\nmax-connections = 2\nmin-connections = 5",
            "main a.db max=2 min=2 life=86400 idle=3600 acquire=60000 health=60 cache=100 migrate; rows=10000",
            { "WARN tarn_orm `min-connections` of the `main` service exceeds `max-connections`; 2 is used", lazily } },
        { "max-rows", "[database]\nmax-rows = 5\n[[sqlite]]\ndatabase = \"a.db\"",
            "main a.db " + defaults + " migrate; rows=5", { lazily } },
        { "negative max-rows", "[database]\nmax-rows = -1\n[[sqlite]]\ndatabase = \"a.db\"",
            "main a.db " + defaults + " migrate; rows=10000", { lazily } },
        { "max-rows as text", "[database]\nmax-rows = \"5\"\n[[sqlite]]\ndatabase = \"a.db\"",
            "main a.db " + defaults + " migrate; rows=10000", { lazily } },
        { "auto-migration off for every service",
            "[database]\nauto-migration = false\n[[sqlite]]\ndatabase = \"a.db\"\nauto-migration = true",
            "main a.db " + defaults + " fixed; rows=10000", { lazily } },
        { "auto-migration on leaves a service's own off",
            "[database]\nauto-migration = true\n[[sqlite]]\ndatabase = \"a.db\"\nauto-migration = false",
            "main a.db " + defaults + " fixed; rows=10000", { lazily } },
        { "auto-migration as text counts as on", "[[sqlite]]\ndatabase = \"a.db\"\nauto-migration = \"no\"",
            "main a.db " + defaults + " migrate; rows=10000", { lazily } },
        { "another type names the array and logs an error",
            "[database]\ntype = \"postgres\"\n[[postgres]]\ndatabase = \"a.db\"",
            "main a.db " + defaults + " migrate; rows=10000",
            { "ERROR tarn_orm invalid database type `postgres` for the driver `sqlite`" } },
    };
    TemporaryFolder directory;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Here the sink comes before the build, since the events of building are what is compared.
        // A new one for each case keeps the lists apart.
        tarn_core::trace::CaptureSink capture;
        auto built = ConnectionPools::build({ parse_config(c.toml), directory.path() });
        // A failed build is compared by its message, so one expected text covers both outcomes.
        auto const outcome = built.is_error() ? std::string(built.error().message()) : describe(*built.value());
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(event_lines(capture, "tarn_orm"), c.events);
        if (!built.is_error()) {
            for (auto const& pool : built.value()->pools()) {
                EXPECT_EQ(pool->pool().size(), 0U); // building opens no connection
                // A new pool counts as available before anything has been tried, so lookups will
                // hand it out.
                EXPECT_TRUE(pool->available());
                EXPECT_EQ(pool->missed_count(), 0U);
            }
        }
    }
}

TEST(ConnectionPools, ReadsTheTableNamespace)
{
    struct Case {
        std::string_view toml;
        std::string_view prefix;
    };
    // A namespace that is not empty gets an underscore appended, and a dot inside it stays. A
    // missing table, a missing key, an empty text and a number all give an empty prefix instead of
    // an error.
    Case const cases[] = {
        { "", "" },
        { "[database]", "" },
        { "[database]\nnamespace = \"\"", "" },
        { "[database]\nnamespace = 7", "" },
        { "[database]\nnamespace = \"abc\"", "abc_" },
        { "[database]\nnamespace = \"main.app\"", "main.app_" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.toml);
        EXPECT_EQ(tarn_orm::manager::read_table_namespace(parse_config(c.toml)), c.prefix);
    }
}

TEST(ConnectionPools, ResolvesDatabasePathsAgainstTheProjectFolder)
{
    tarn_orm::manager::ServiceSettings settings;
    std::filesystem::path const project("/project");
    struct Case {
        std::string_view database;
        std::filesystem::path expected;
    };
    auto const* home = std::getenv("HOME");
    // Follows the environment of the machine: with HOME unset or empty, the tilde is expected to
    // stand for the project folder.
    std::filesystem::path const home_path = home && *home ? home : "/project";
    // An absolute path ignores the project folder and a relative one is appended to it. The empty
    // name must give "/project" without a trailing slash, because "/project/" is a different path
    // when compared.
    Case const cases[] = {
        { "/var/data/app.db", "/var/data/app.db" },
        { "data/app.db", "/project/data/app.db" },
        { "~/app.db", home_path / "app.db" },
        { "", "/project" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.database);
        settings.database = c.database;
        EXPECT_EQ(tarn_orm::manager::build_connect_options(settings, project).filename, c.expected);
    }
}

TEST(ConnectionPools, LooksUpTheFirstAvailableServiceElseTheLast)
{
    TemporaryFolder directory;
    // The first two services have no name, so both are called `main` and form a group to choose
    // from.
    PoolsFixture fixture("[[sqlite]]\ndatabase = \"1.db\"\n[[sqlite]]\ndatabase = \"2.db\"\n"
                         "[[sqlite]]\nname = \"other\"\ndatabase = \"3.db\"",
        directory.path());
    ASSERT_TRUE(fixture.built());
    auto const& first = fixture.pool(0);
    auto const& second = fixture.pool(1);
    auto const& pools = fixture.pools();

    EXPECT_EQ(pools.get_pool("main"), &first); // both available
    // The mark can be set through a const reference: availability is state that changes while the
    // list itself stays fixed.
    first.mark_unavailable();
    EXPECT_EQ(pools.get_pool("main"), &second);
    second.mark_unavailable();
    // A lookup still returns a pool when the whole group is down, so the caller can try it and a
    // service that has recovered gets used again.
    EXPECT_EQ(pools.get_pool("main"), &second); // none available: the last
    EXPECT_EQ(pools.get_pool("other"), &fixture.pool(2));
    // Names are compared with their letter case, and an unknown name gives null.
    EXPECT_EQ(pools.get_pool("Main"), nullptr);
    // The writer lookup goes to the `main` group too. It succeeds with a pool marked unavailable,
    // so success does not promise a working connection.
    EXPECT_EQ(TARN_ASSERT_OK(pools.acquire_writer_pool()), &second);
}

TEST(ConnectionPools, LookupWithoutAMainServiceWarnsAndFails)
{
    TemporaryFolder directory;
    PoolsFixture fixture("[[sqlite]]\nname = \"other\"\ndatabase = \"a.db\"", directory.path());
    ASSERT_TRUE(fixture.built());
    tarn_core::trace::CaptureSink capture;
    // Both lookups want the service `main`, and the only one here is `other`. The other service is
    // not used in its place.
    auto const reader = fixture.pools().acquire_reader_pool();
    auto const writer = fixture.pools().acquire_writer_pool();
    ASSERT_TRUE(reader.is_error());
    ASSERT_TRUE(writer.is_error());
    EXPECT_EQ(reader.error().message(), "connection to the database is unavailable");
    // The lookup itself makes this error, so there is no cause beneath it.
    EXPECT_EQ(reader.error().source(), nullptr);
    EXPECT_EQ(writer.error().message(), "connection to the database is unavailable");
    // Each failed lookup logs its own warning, so two calls give two equal lines.
    EXPECT_EQ(event_lines(capture, "tarn_orm"),
        (std::vector<std::string> { "WARN tarn_orm::schema connection to the database is unavailable",
            "WARN tarn_orm::schema connection to the database is unavailable" }));
}

TEST(ConnectionPools, AvailabilityChecksRecordTheirOutcomeInOrder)
{
    TemporaryFolder directory;
    // The second service's file is a folder, so its connections cannot open.
    std::filesystem::create_directories(directory.path() / "missing" / "b.db");
    PoolsFixture fixture("[[sqlite]]\nname = \"a\"\ndatabase = \"a.db\"\n[[sqlite]]\nname = \"b\"\n"
                         "database = \"missing/b.db\"\n[[sqlite]]\nname = \"c\"\ndatabase = \"c.db\"",
        directory.path());
    ASSERT_TRUE(fixture.built());
    auto const& a = fixture.pool(0);
    auto const& b = fixture.pool(1);
    // Marking the pool adds a miss as well: 1 here and 6 from the loop make the 7 asserted below.
    a.mark_unavailable();
    for (int miss = 0; miss < 6; ++miss)
        a.add_missed();
    ASSERT_EQ(a.missed_count(), 7U);

    tarn_core::trace::CaptureSink capture;
    fixture.pools().check_pools_availability();
    // The order is that of the configuration, and the failure of `b` does not keep `c` from being
    // checked.
    EXPECT_EQ(event_lines(capture, "tarn_orm"),
        (std::vector<std::string> { "INFO tarn_orm::manager acquire a connection for the `a` service sucessfully",
            "ERROR tarn_orm::manager fail to acquire a connection for the `b` service: unable to open database file: "
                + (directory.path() / "missing" / "b.db").string(),
            "INFO tarn_orm::manager acquire a connection for the `c` service sucessfully" }));
    EXPECT_TRUE(a.available());
    // One success clears the whole count, from 7 to 0, and doesn't just take one off.
    EXPECT_EQ(a.missed_count(), 0U);
    EXPECT_FALSE(b.available());
    EXPECT_EQ(b.missed_count(), 1U);
    EXPECT_EQ(a.pool().idle_count(), 1U); // the checked connection went back
}

TEST(ConnectionPools, PingsOnlyConnectionsIdleLongerThanTheInterval)
{
    TemporaryFolder directory;
    PoolsFixture fixture("[[sqlite]]\ndatabase = \"a.db\"", directory.path());
    ASSERT_TRUE(fixture.built());
    auto const& pool = fixture.pool(0);
    // Taken straight from the pool, so no lookup or check touches the flag first. The idle time is
    // passed to the ping as a number, which spares the test any waiting.
    auto connection = TARN_ASSERT_OK(pool.pool().acquire());
    using std::chrono::seconds;

    // Starting from unavailable makes a ping visible: only one that really runs turns the flag
    // back.
    pool.mark_unavailable();
    TARN_ASSERT_OK(tarn_orm::manager::ping_pool(fixture.pools(), "main", 60, *connection, seconds(60)));
    EXPECT_FALSE(pool.available()); // 60 whole seconds: handed out untested
    // 61 is the first whole second above the interval of 60, so this ping reaches the database and
    // its success clears the mark.
    TARN_ASSERT_OK(tarn_orm::manager::ping_pool(fixture.pools(), "main", 60, *connection, seconds(61)));
    EXPECT_TRUE(pool.available());
    EXPECT_EQ(pool.missed_count(), 0U);
    // A name without a service is no error for the ping.
    TARN_ASSERT_OK(tarn_orm::manager::ping_pool(fixture.pools(), "unknown", 60, *connection, seconds(61)));

    // A file that is no database any more fails the ping.
    {
        // Overwrites the file under the open connection. The new content lacks the header of an
        // SQLite file, so the next read through the connection fails.
        std::ofstream overwrite(directory.path() / "a.db", std::ios::trunc | std::ios::binary);
        overwrite << std::string(4096, 'x');
    }
    tarn_core::trace::CaptureSink capture;
    auto const pinged = tarn_orm::manager::ping_pool(fixture.pools(), "main", 60, *connection, seconds(61));
    ASSERT_TRUE(pinged.is_error());
    EXPECT_EQ(pinged.error().message(), "file is not a database");
    EXPECT_FALSE(pool.available());
    // The successful ping above had set the count to 0, so this is the one failure since then.
    EXPECT_EQ(pool.missed_count(), 1U);
    EXPECT_EQ(event_lines(capture, "tarn_orm"),
        (std::vector<std::string> {
            "ERROR tarn_orm::manager fail to ping the database for the `main` service: file is not a database" }));
}

TEST(SharedConnectionPools, RacingFirstUsersBuildTheListOnce)
{
    TemporaryFolder directory;
    // Atomic because, if the list were built more than once, the loader could run on several
    // threads at the same time.
    std::atomic<int> loads { 0 };
    tarn_orm::manager::SharedConnectionPools shared([&] {
        loads += 1;
        return tarn_orm::manager::DatabaseConfig { parse_config("[database]\nnamespace = \"app\"\n[[sqlite]]\n"
                                                                "database = \"a.db\""),
            directory.path() };
    });
    constexpr int thread_count = 16;
    // One slot for each thread. Different elements can be written without a lock, and they are
    // read only after the threads have joined.
    std::vector<ConnectionPools const*> seen(thread_count, nullptr);
    std::atomic<int> ready { 0 };
    {
        std::vector<std::jthread> threads;
        for (int index = 0; index < thread_count; ++index) {
            threads.emplace_back([&, index] {
                ready += 1;
                // Spins until all 16 threads have arrived, so that they call get() at nearly the
                // same moment. Without this the first thread could finish building before the
                // others start, and there would be no race to test.
                while (ready.load() < thread_count) { } // start together
                auto pools = shared.get();
                if (!pools.is_error())
                    seen[static_cast<std::size_t>(index)] = pools.value();
            });
        }
    }
    EXPECT_EQ(loads.load(), 1);
    // A thread whose get() failed leaves null in its slot. With the first slot known to be filled,
    // the comparison below catches a failure in any other.
    ASSERT_NE(seen[0], nullptr);
    for (auto const* pools : seen)
        EXPECT_EQ(pools, seen[0]);
    // The prefix comes from the same configuration as the pools.
    EXPECT_EQ(shared.table_namespace(), "app_");
    EXPECT_EQ(TARN_ASSERT_OK(shared.acquire_reader_pool())->name(), "main");
    seen[0]->close();
}

TEST(SharedConnectionPools, AConfigurationErrorFailsEveryLookup)
{
    tarn_core::trace::CaptureSink capture;
    tarn_orm::manager::SharedConnectionPools shared([] {
        // A database table without any `[[sqlite]]` entry, which building rejects.
        return tarn_orm::manager::DatabaseConfig { parse_config("[database]"), "/" };
    });
    auto const reader = shared.acquire_reader_pool();
    auto const writer = shared.acquire_writer_pool();
    // This call returns no result to look at; with no list to check, it must simply come back
    // without logging more.
    shared.check_pools_availability();
    std::string const message = "field `sqlite` should be an array of tables; please use `[[sqlite]]` to configure a "
                                "list of database services";
    ASSERT_TRUE(reader.is_error());
    ASSERT_TRUE(writer.is_error());
    EXPECT_EQ(reader.error().message(), message);
    EXPECT_EQ(writer.error().message(), message);
    // Three calls met the same failure but it is logged once, while each lookup still returns the
    // full message to its caller.
    EXPECT_EQ(event_lines(capture, "tarn_orm"), (std::vector<std::string> { "ERROR tarn_orm " + message }));
}

TEST(SharedConnectionPools, TheProcessListUsesTheConfigurationInstalledBeforeItsFirstUse)
{
    TemporaryFolder directory;
    // The list belongs to the whole process, so this test needs to be its first user: if another
    // test in the same program had asked for the list before, the installation would be refused
    // here.
    EXPECT_TRUE(tarn_orm::manager::install_database_config(
        { parse_config("[database]\nnamespace = \"proc\"\n[[sqlite]]\ndatabase = \"p.db\""), directory.path() }));
    // The first use, which builds the list and settles the configuration for the rest of the
    // process.
    auto const* pools = TARN_ASSERT_OK(tarn_orm::manager::shared_connection_pools().get());
    EXPECT_EQ(tarn_orm::manager::table_namespace(), "proc_");
    EXPECT_EQ(pools->pools().front()->pool().connect_options().filename, directory.path() / "p.db");
    EXPECT_FALSE(tarn_orm::manager::install_database_config({ parse_config(""), directory.path() })); // too late
    // The refused configuration has no services and would have failed to build. Getting the same
    // pointer again shows that the list was neither replaced nor rebuilt.
    EXPECT_EQ(TARN_ASSERT_OK(tarn_orm::manager::shared_connection_pools().get()), pools);
    // The list outlives this test but its folder does not, so the pools are closed while the
    // folder still exists.
    pools->close();
}

} // namespace
