// The ORM executor against the raw SQLite C API: 100,000 rows inserted (one transaction, one bound statement) and
// selected back into owned values, with the same statements and the same connection settings on both sides.
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/manager/connection_pools.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <toml++/toml.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int row_count = 100000;
constexpr std::string_view create_sql = "CREATE TABLE IF NOT EXISTS item (id TEXT, name TEXT, size INTEGER);";
constexpr std::string_view insert_sql = "INSERT INTO item (id, name, size) VALUES (?1, ?2, ?3);";
constexpr std::string_view select_sql = "SELECT id, name, size FROM item;";

struct Item {
    std::string id;
    std::string name;
    std::int64_t size;
};

std::filesystem::path fresh_folder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orm-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

std::vector<std::array<std::string, 3>> make_rows()
{
    std::vector<std::array<std::string, 3>> rows;
    rows.reserve(row_count);
    for (int index = 0; index < row_count; ++index) {
        char id[40];
        std::snprintf(id, sizeof id, "0190a6f4-2b1c-7d3e-9f00-%012d", index);
        rows.push_back({ id, "item number " + std::to_string(index), std::to_string(index % 1000) });
    }
    return rows;
}

std::vector<std::array<std::string, 3>> const& rows()
{
    static auto const made = make_rows();
    return made;
}

std::unique_ptr<tarn_orm::manager::ConnectionPools> open_pools(std::filesystem::path const& folder)
{
    auto document = toml::parse("[database]\nmax-rows = 1000000\n[[sqlite]]\ndatabase = \"bench.db\"\n");
    auto built = tarn_orm::manager::ConnectionPools::build({ std::move(document), folder });
    if (built.is_error())
        std::abort();
    return built.release_value();
}

sqlite3* open_raw(std::filesystem::path const& file)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(
            file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        std::abort();
    sqlite3_busy_timeout(database, 5000);
    sqlite3_exec(database, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
    return database;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void insert_through_executor(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto const folder = fresh_folder();
        auto pools = open_pools(folder);
        auto const& pool = *pools->pools().front();
        // The connection opens outside the timing, as the raw side's does.
        auto held = tarn_orm::executor::acquire_connection(pool).release_value();
        check(!tarn_orm::executor::execute(held, create_sql).is_error());
        state.ResumeTiming();

        check(!tarn_orm::executor::execute(held, "BEGIN;").is_error());
        for (auto const& row : rows()) {
            std::array<std::string_view, 3> const arguments { row[0], row[1], row[2] };
            check(!tarn_orm::executor::execute_with_arguments(held, insert_sql, arguments).is_error());
        }
        check(!tarn_orm::executor::execute(held, "COMMIT;").is_error());

        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * row_count);
}

void insert_through_sqlite(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto const folder = fresh_folder();
        auto* database = open_raw(folder / "bench.db");
        check(sqlite3_exec(database, std::string(create_sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
        state.ResumeTiming();

        check(sqlite3_exec(database, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v3(database, insert_sql.data(), static_cast<int>(insert_sql.size()),
                  SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            == SQLITE_OK);
        for (auto const& row : rows()) {
            for (int index = 0; index < 3; ++index) {
                auto const& text = row[static_cast<std::size_t>(index)];
                sqlite3_bind_text64(statement, index + 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
            check(sqlite3_step(statement) == SQLITE_DONE);
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
        sqlite3_finalize(statement);
        check(sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK);

        state.PauseTiming();
        sqlite3_close_v2(database);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * row_count);
}

// One filled database shared by both select benchmarks.
std::filesystem::path const& filled_folder()
{
    static auto const folder = [] {
        auto made = fresh_folder();
        auto* database = open_raw(made / "bench.db");
        sqlite3_exec(database, std::string(create_sql).c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(database, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, insert_sql.data(), static_cast<int>(insert_sql.size()), &statement, nullptr);
        for (auto const& row : rows()) {
            for (int index = 0; index < 3; ++index) {
                auto const& text = row[static_cast<std::size_t>(index)];
                sqlite3_bind_text64(statement, index + 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
            sqlite3_step(statement);
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close_v2(database);
        return made;
    }();
    return folder;
}

void select_through_executor(benchmark::State& state)
{
    auto pools = open_pools(filled_folder());
    auto const& pool = *pools->pools().front();
    for (auto _ : state) {
        auto fetched = tarn_orm::executor::fetch(pool, select_sql);
        check(!fetched.is_error() && fetched.value().size() == row_count);
        benchmark::DoNotOptimize(fetched);
    }
    state.SetItemsProcessed(state.iterations() * row_count);
}

void select_through_sqlite(benchmark::State& state)
{
    auto* database = open_raw(filled_folder() / "bench.db");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(database, select_sql.data(), static_cast<int>(select_sql.size()),
              SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        == SQLITE_OK);
    for (auto _ : state) {
        std::vector<Item> items;
        items.reserve(row_count);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto text = [&](int column) {
                return std::string(reinterpret_cast<char const*>(sqlite3_column_text(statement, column)),
                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            };
            items.push_back({ text(0), text(1), sqlite3_column_int64(statement, 2) });
        }
        sqlite3_reset(statement);
        check(items.size() == row_count);
        benchmark::DoNotOptimize(items);
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(database);
    state.SetItemsProcessed(state.iterations() * row_count);
}

} // namespace

BENCHMARK(insert_through_executor)->Unit(benchmark::kMillisecond);
BENCHMARK(insert_through_sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(select_through_executor)->Unit(benchmark::kMillisecond);
BENCHMARK(select_through_sqlite)->Unit(benchmark::kMillisecond);
