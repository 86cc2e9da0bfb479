// The ORM executor against the raw SQLite C API: rows inserted (one transaction, one bound statement) and selected back
// into owned values, with the same statements and the same connection settings on both sides, the two in turns
// (ours first in one iteration, SQLite first in the next). The arguments are the row counts (default 10,000 and
// 100,000). The counters give both times in milliseconds and `vs_sqlite`, our time divided by SQLite's; the summary
// prints them by size.
#include "bench_sizes.hpp"
#include "side_by_side.hpp"

#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/manager/connection_pools.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using bench::seconds_since;

// Milliseconds by measurement and size: ours and SQLite's.
bench::SideBySide& figures()
{
    // A function-local static, so that every benchmark adds to the same collection and `summary`
    // can still print it once they have run.
    static bench::SideBySide side_by_side("sqlite", "sqlite", "rows");
    return side_by_side;
}

// The column has INTEGER affinity: both sides bind `size` as text, and SQLite stores "234" as the
// number 234, which the raw select reads back as an integer.
constexpr std::string_view create_sql = "CREATE TABLE IF NOT EXISTS item (id TEXT, name TEXT, size INTEGER);";
constexpr std::string_view insert_sql = "INSERT INTO item (id, name, size) VALUES (?1, ?2, ?3);";
constexpr std::string_view select_sql = "SELECT id, name, size FROM item;";

using Rows = std::vector<std::array<std::string, 3>>;

// What the raw side builds from each result row: its own copies of both texts, so that the items
// outlive the statement's buffers.
struct Item {
    std::string id;
    std::string name;
    std::int64_t size;
};

std::filesystem::path fresh_folder()
{
    // `mkdtemp` needs the six trailing X's and replaces them in place, so after the call `pattern`
    // holds the real folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "orm-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// Builds the rows for a size once and hands out the same ones afterwards. A `std::map` does not
// move its elements, so a returned reference stays valid when another size is added.
Rows const& rows(std::int64_t count)
{
    static std::map<std::int64_t, Rows> made;
    auto& slot = made[count];
    if (slot.empty()) {
        slot.reserve(static_cast<std::size_t>(count));
        for (std::int64_t index = 0; index < count; ++index) {
            // The prefix has 24 characters and the padded index 12, so an id takes 37 bytes with
            // its terminator. Row 1234 gets an id ending in 000000001234 and the size "234".
            char id[48];
            std::snprintf(id, sizeof id, "0190a6f4-2b1c-7d3e-9f00-%012lld", static_cast<long long>(index));
            slot.push_back({ id, "item number " + std::to_string(index), std::to_string(index % 1000) });
        }
    }
    return slot;
}

std::unique_ptr<tarn_orm::manager::ConnectionPools> open_pools(std::filesystem::path const& folder)
{
    // The database name has to match the "bench.db" that `open_raw` is given: the select's two
    // sides must read the same file in `folder`.
    auto document = toml::parse("[database]\nmax-rows = 10000000\n[[sqlite]]\ndatabase = \"bench.db\"\n");
    auto built = tarn_orm::manager::ConnectionPools::build({ std::move(document), folder });
    if (built.is_error())
        std::abort();
    return built.release_value();
}

sqlite3* open_raw(std::filesystem::path const& file)
{
    // With NOMUTEX the connection has no lock of its own, so only one thread at a time may use it.
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(
            file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        std::abort();
    sqlite3_busy_timeout(database, 5000);
    // SQLite keeps this setting per connection, not in the file, so it has to be set each time one
    // is opened.
    sqlite3_exec(database, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
    return database;
}

// Unlike `assert`, this stays in builds with NDEBUG, so the calls written inside its argument
// always run.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

double insert_through_executor(Rows const& data)
{
    auto const folder = fresh_folder();
    auto pools = open_pools(folder);
    auto const& pool = *pools->pools().front();
    // The connection opens outside the timing, as the raw side's does.
    auto held = tarn_orm::executor::acquire_connection(pool).release_value();
    check(!tarn_orm::executor::execute(held, create_sql).is_error());

    auto const start = std::chrono::steady_clock::now();
    check(!tarn_orm::executor::execute(held, "BEGIN;").is_error());
    for (auto const& row : data) {
        // The views borrow the row's strings, which live in the cache of `rows` and outlast the
        // call.
        std::array<std::string_view, 3> const arguments { row[0], row[1], row[2] };
        check(!tarn_orm::executor::execute_with_arguments(held, insert_sql, arguments).is_error());
    }
    check(!tarn_orm::executor::execute(held, "COMMIT;").is_error());
    // The clock stops after the commit, so the cost of ending the transaction counts; removing the
    // folder does not.
    double const elapsed = seconds_since(start);

    std::filesystem::remove_all(folder);
    return elapsed;
}

double insert_through_sqlite(Rows const& data)
{
    auto const folder = fresh_folder();
    auto* database = open_raw(folder / "bench.db");
    // `sqlite3_exec` wants a terminated string, which a `string_view` does not promise, hence the
    // copy.
    check(sqlite3_exec(database, std::string(create_sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);

    auto const start = std::chrono::steady_clock::now();
    check(sqlite3_exec(database, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // Prepared once inside the timing and reused for each row, so the raw figure includes one
    // compilation of the statement.
    check(sqlite3_prepare_v3(database, insert_sql.data(), static_cast<int>(insert_sql.size()),
              SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        == SQLITE_OK);
    for (auto const& row : data) {
        for (int index = 0; index < 3; ++index) {
            auto const& text = row[static_cast<std::size_t>(index)];
            // SQLite numbers parameters from 1. SQLITE_STATIC makes it keep the pointer instead of
            // copying the text, so the row must stay unchanged until the step is done.
            sqlite3_bind_text64(statement, index + 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        check(sqlite3_step(statement) == SQLITE_DONE);
        sqlite3_reset(statement);
        // A reset keeps the bound values; clearing them drops the pointers into this row.
        sqlite3_clear_bindings(statement);
    }
    sqlite3_finalize(statement);
    check(sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK);
    double const elapsed = seconds_since(start);

    sqlite3_close_v2(database);
    std::filesystem::remove_all(folder);
    return elapsed;
}

void BM_Insert(benchmark::State& state)
{
    // Fetched before the turns start, so that making the strings falls in neither side's time.
    auto const& data = rows(state.range(0));
    figures().in_turns(
        state, "insert", [&] { return insert_through_executor(data); }, [&] { return insert_through_sqlite(data); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The filled databases by row count, each shared by both sides of the select; removed when the run ends.
std::map<std::int64_t, std::filesystem::path>& filled_folders()
{
    // Outlives the benchmark functions, so that `main` can walk the folders after the run.
    static std::map<std::int64_t, std::filesystem::path> folders;
    return folders;
}

std::filesystem::path const& filled_folder(std::int64_t count)
{
    // Indexing adds an empty path for a new size, and that emptiness marks a database still to be
    // filled. Later calls return the same folder, so repeated runs do not fill it again.
    auto& folder = filled_folders()[count];
    if (!folder.empty())
        return folder;
    folder = fresh_folder();
    auto* database = open_raw(folder / "bench.db");
    sqlite3_exec(database, std::string(create_sql).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(database, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, insert_sql.data(), static_cast<int>(insert_sql.size()), &statement, nullptr);
    for (auto const& row : rows(count)) {
        for (int index = 0; index < 3; ++index) {
            auto const& text = row[static_cast<std::size_t>(index)];
            // No clearing of bindings is needed here, since all three parameters are bound again
            // before the next step.
            sqlite3_bind_text64(statement, index + 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr);
    // Closed before the folder is handed out, so the select's connections open a file whose rows
    // are already committed.
    sqlite3_close_v2(database);
    return folder;
}

void BM_Select(benchmark::State& state)
{
    auto const count = static_cast<std::size_t>(state.range(0));
    auto const& folder = filled_folder(state.range(0));
    auto pools = open_pools(folder);
    auto const& pool = *pools->pools().front();
    auto* database = open_raw(folder / "bench.db");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(database, select_sql.data(), static_cast<int>(select_sql.size()),
              SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        == SQLITE_OK);
    // The elapsed time is taken before the row count is checked and before the result is
    // destroyed, so neither is timed. `theirs` keeps to the same order.
    auto const ours = [&] {
        auto const start = std::chrono::steady_clock::now();
        auto fetched = tarn_orm::executor::fetch(pool, select_sql);
        double const elapsed = seconds_since(start);
        check(!fetched.is_error() && fetched.value().size() == count);
        benchmark::DoNotOptimize(fetched);
        return elapsed;
    };
    auto const theirs = [&] {
        auto const start = std::chrono::steady_clock::now();
        std::vector<Item> items;
        // The count is known beforehand, so the vector never has to grow while rows are read.
        items.reserve(count);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto text = [&](int column) {
                // SQLite's text pointer holds only until the next step or reset, so the bytes are
                // copied into a string at once.
                return std::string(reinterpret_cast<char const*>(sqlite3_column_text(statement, column)),
                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            };
            items.push_back({ text(0), text(1), sqlite3_column_int64(statement, 2) });
        }
        // Puts the statement back at its start; the next turn steps the same one from the first
        // row again.
        sqlite3_reset(statement);
        double const elapsed = seconds_since(start);
        check(items.size() == count);
        benchmark::DoNotOptimize(items);
        return elapsed;
    };
    figures().in_turns(state, "select", ours, theirs);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The statement belongs to the connection, so it is finalized first.
    sqlite3_finalize(statement);
    sqlite3_close_v2(database);
}

void summary(benchmark::State& state)
{
    // The loop has no work of its own, but the library expects each benchmark to run through its
    // state.
    for (auto _ : state) { }
    figures().print();
}

} // namespace

int main(int argc, char** argv)
{
    auto [sizes, rest] = bench::split_sizes(argc, argv, { 10000, 100000 });
    // The turns shrink as the table grows: 200 for 10,000 rows, 20 for 100,000, and for 1,000,000
    // the quotient 2 is raised to 6.
    for (auto const size : sizes) {
        // Enough turns for a median-like figure at every size: more for the smaller ones.
        auto const turns = std::max<std::int64_t>(6, 2000000 / size);
        benchmark::RegisterBenchmark("BM_Insert", BM_Insert)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(turns);
        benchmark::RegisterBenchmark("BM_Select", BM_Select)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(turns);
    }
    // Registered after all the others, so that the figures are complete when it prints them.
    benchmark::RegisterBenchmark("summary", summary)->Iterations(1);
    int count = static_cast<int>(rest.size());
    // The library takes out the options it knows and lowers `count` to match, which is why it gets
    // a pointer.
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only the select's folders are left by now; each insert run removes its own.
    for (auto const& [count, folder] : filled_folders())
        std::filesystem::remove_all(folder);
    return 0;
}
