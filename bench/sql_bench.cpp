// An SQL cell against DuckDB's C API straight: a GROUP BY over a generated 1,000,000-row CSV file, through
// `evaluate_sql` (fresh locked-down database per run, the file registered as a view, the result converted to a value)
// and straight through the C API with the same table function, on a database opened for the query and on one kept
// open. Also the HTML of a query result, which shows its first 100 rows.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <platform/duckdb/database.hpp>
#include <string>
#include <vela_notebook/sql/engine.hpp>
#include <vela_notebook/sql/evaluator.hpp>

namespace {

constexpr int row_count = 1'000'000;
constexpr std::string_view group_by
    = " region, count(*) AS orders, sum(amount) AS total, avg(quantity) AS mean_quantity"
      " FROM sales GROUP BY region ORDER BY region";

std::filesystem::path make_csv()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sql-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    auto path = std::filesystem::path(pattern) / "sales.csv";
    std::ofstream file(path);
    file << "id,region,amount,quantity,note\n";
    static constexpr char const* regions[] = { "north", "south", "east", "west", "centre", "coast", "hills", "plain" };
    std::uint64_t state = 42;
    for (int index = 0; index < row_count; ++index) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        auto const random = state >> 33;
        file << index << ',' << regions[random % 8] << ',' << (random % 100000) / 100.0 << ',' << random % 17
             << ",item " << index << '\n';
    }
    return path;
}

std::filesystem::path const& csv_path()
{
    static auto const path = make_csv();
    return path;
}

vela_notebook::sql::SqlEnvironment environment()
{
    vela_notebook::sql::SqlEnvironment settings;
    settings.threads = 4;
    return settings;
}

void sql_cell_group_by(benchmark::State& state)
{
    vela_notebook::cell::SqlInput input { "SELECT" + std::string(group_by), {} };
    vela_notebook::sql::load_sql_context(
        input, vela_notebook::value::Dict({ { "sales", vela_notebook::value::Value(csv_path().string()) } }));
    auto const settings = environment();
    for (auto _ : state) {
        auto message = vela_notebook::cell::CellMessage::prepare({});
        auto result = vela_notebook::sql::evaluate_sql(input, message, settings);
        if (result.is_error()) {
            state.SkipWithError(result.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(sql_cell_group_by)->Unit(benchmark::kMillisecond)->UseRealTime();

std::unique_ptr<platform::duckdb::Connection> open_connection()
{
    auto database = platform::duckdb::Database::open_in_memory(
        vela_notebook::sql::engine_library_path(), { { "threads", "4" }, { "memory_limit", "2GiB" } });
    if (database.is_error())
        return nullptr;
    auto connection = database.value()->connect();
    return connection.is_error() ? nullptr : connection.release_value();
}

std::string direct_query()
{
    return "WITH sales AS (SELECT * FROM read_csv('" + csv_path().string()
        + "', header = true, nullstr = ['null', 'NULL'], sample_size = 10000)) SELECT" + std::string(group_by);
}

// The same work as the SQL cell's engine part: a database opened for the query.
void duckdb_c_api_group_by_fresh_database(benchmark::State& state)
{
    auto const query = direct_query();
    for (auto _ : state) {
        auto connection = open_connection();
        if (!connection) {
            state.SkipWithError("fail to open DuckDB");
            return;
        }
        auto result = connection->query(query);
        if (result.is_error()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(duckdb_c_api_group_by_fresh_database)->Unit(benchmark::kMillisecond)->UseRealTime();

// One connection kept open across queries: DuckDB keeps what it read of the file between them.
void duckdb_c_api_group_by_open_connection(benchmark::State& state)
{
    auto connection = open_connection();
    if (!connection) {
        state.SkipWithError("fail to open DuckDB");
        return;
    }
    auto const query = direct_query();
    for (auto _ : state) {
        auto result = connection->query(query);
        if (result.is_error()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(duckdb_c_api_group_by_open_connection)->Unit(benchmark::kMillisecond)->UseRealTime();

void first_hundred_rows_as_html(benchmark::State& state)
{
    vela_notebook::cell::SqlInput input { "SELECT * FROM sales", {} };
    vela_notebook::sql::load_sql_context(
        input, vela_notebook::value::Dict({ { "sales", vela_notebook::value::Value(csv_path().string()) } }));
    auto message = vela_notebook::cell::CellMessage::prepare({});
    auto result = vela_notebook::sql::evaluate_sql(input, message, environment());
    if (result.is_error()) {
        state.SkipWithError(result.error().to_string().c_str());
        return;
    }
    auto const value = result.release_value();
    for (auto _ : state)
        benchmark::DoNotOptimize(value.to_html());
}
BENCHMARK(first_hundred_rows_as_html)->Unit(benchmark::kMicrosecond);

} // namespace
