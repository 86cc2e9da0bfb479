// An SQL cell against DuckDB's C API straight: a GROUP BY over a generated CSV file of the argument's rows, through
// `evaluate_sql` (the locked-down database kept open between runs, the file registered per run, the result converted
// to a value), and, as the anchor in the same iteration, straight through the C API on a connection kept open with
// the same file reader. Each row reports both times and their ratio (ours / anchor). Also the HTML of a query
// result, which shows its first 100 rows.
#include <vela_notebook/sql/engine.hpp>
#include <vela_notebook/sql/evaluator.hpp>

#include <platform/duckdb/database.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr std::string_view group_by
    = " region, count(*) AS orders, sum(amount) AS total, avg(quantity) AS mean_quantity"
      " FROM sales GROUP BY region ORDER BY region";

std::filesystem::path make_csv(std::int64_t row_count)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sql-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    auto path = std::filesystem::path(pattern) / "sales.csv";
    std::ofstream file(path);
    file << "id,region,amount,quantity,note\n";
    static constexpr char const* regions[] = { "north", "south", "east", "west", "centre", "coast", "hills", "plain" };
    std::uint64_t state = 42;
    for (std::int64_t index = 0; index < row_count; ++index) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        auto const random = state >> 33;
        file << index << ',' << regions[random % 8] << ',' << (random % 100000) / 100.0 << ',' << random % 17
             << ",item " << index << '\n';
    }
    return path;
}

// One file per size, made on first use and removed with its folder at exit.
std::filesystem::path const& csv_path(std::int64_t row_count)
{
    struct Files {
        std::map<std::int64_t, std::filesystem::path> paths;
        ~Files()
        {
            std::error_code ignored;
            for (auto const& [rows, path] : paths)
                std::filesystem::remove_all(path.parent_path(), ignored);
        }
    };
    static Files files;
    auto found = files.paths.find(row_count);
    if (found == files.paths.end())
        found = files.paths.emplace(row_count, make_csv(row_count)).first;
    return found->second;
}

vela_notebook::sql::SqlEnvironment environment()
{
    vela_notebook::sql::SqlEnvironment settings;
    settings.threads = 4;
    return settings;
}

std::unique_ptr<platform::duckdb::Connection> open_connection()
{
    auto database = platform::duckdb::Database::open_in_memory(
        vela_notebook::sql::engine_library_path(), { { "threads", "4" }, { "memory_limit", "2GiB" } });
    if (database.is_error())
        return nullptr;
    auto connection = database.value()->connect();
    return connection.is_error() ? nullptr : connection.release_value();
}

std::string direct_query(std::filesystem::path const& csv)
{
    return "WITH sales AS (SELECT * FROM read_csv('" + csv.string()
        + "', header = true, nullstr = ['', 'null', 'NULL'], sample_size = -1)) SELECT" + std::string(group_by);
}

double seconds_since(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Per iteration: the SQL cell, then the anchor's query on its kept-open connection. The iteration's time is the
// cell's; `anchor_ms` is the anchor's mean and `ratio` the cell's total over the anchor's.
void sql_cell_group_by_against_open_connection(benchmark::State& state)
{
    auto const& csv = csv_path(state.range(0));
    vela_notebook::cell::SqlInput input { "SELECT" + std::string(group_by), {} };
    vela_notebook::sql::load_sql_context(
        input, vela_notebook::value::Dict({ { "sales", vela_notebook::value::Value(csv.string()) } }));
    auto const settings = environment();
    auto connection = open_connection();
    if (!connection) {
        state.SkipWithError("fail to open DuckDB");
        return;
    }
    auto const query = direct_query(csv);
    // One untimed round each: the cell's engine opens, and both read the file once.
    auto warm_message = vela_notebook::cell::CellMessage::prepare({});
    static_cast<void>(vela_notebook::sql::evaluate_sql(input, warm_message, settings));
    static_cast<void>(connection->query(query));

    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        auto message = vela_notebook::cell::CellMessage::prepare({});
        auto started = std::chrono::steady_clock::now();
        auto result = vela_notebook::sql::evaluate_sql(input, message, settings);
        double const cell_seconds = seconds_since(started);
        if (result.is_error()) {
            state.SkipWithError(result.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);

        started = std::chrono::steady_clock::now();
        auto direct = connection->query(query);
        double const anchor_seconds = seconds_since(started);
        if (direct.is_error()) {
            state.SkipWithError(direct.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(direct);
        ours += cell_seconds;
        anchor += anchor_seconds;
        state.SetIterationTime(cell_seconds);
    }
    state.counters["anchor_ms"] = benchmark::Counter(anchor * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
}
BENCHMARK(sql_cell_group_by_against_open_connection)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void first_hundred_rows_as_html(benchmark::State& state)
{
    vela_notebook::cell::SqlInput input { "SELECT * FROM sales", {} };
    vela_notebook::sql::load_sql_context(input,
        vela_notebook::value::Dict({ { "sales", vela_notebook::value::Value(csv_path(state.range(0)).string()) } }));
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
BENCHMARK(first_hundred_rows_as_html)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace
