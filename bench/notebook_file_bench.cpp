// Reading and writing a notebook file of 2,000 cells with outputs (about 20 MB of TOML), each timed beside toml++
// alone parsing or serialising the same document in the same iteration. The counter `vs_tomlpp` is our time divided
// by toml++'s.

#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <benchmark/benchmark.h>
#include <toml++/toml.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

using namespace vela_notebook;

namespace {

constexpr int cell_count = 2000;
constexpr int rows_per_output = 40;

notebook::Notebook sample_notebook()
{
    notebook::Notebook notebook;
    std::string const note(170, 'n');
    for (int index = 0; index < cell_count; ++index) {
        auto const id = notebook::CellId::now_v7();
        auto const type = index % 3 == 0 ? cell::CellType::Markdown : cell::CellType::Sql;
        auto source = type == cell::CellType::Markdown
            ? "# Section " + std::to_string(index) + "\n\nSome text with \"quotes\" and a\ttab.\n"
            : "SELECT id, name, score, note FROM results WHERE batch = " + std::to_string(index) + " ORDER BY id";
        auto built = cell::CellInput::from_kind(type, std::move(source));
        built.set(cell::CellFlag::Completed);
        notebook.add_cell(id, std::move(built));

        value::List rows;
        for (int row = 0; row < rows_per_output; ++row) {
            rows.emplace_back(value::Dict({
                { "id", value::Value(row + index * rows_per_output) },
                { "name", value::Value("row " + std::to_string(row) + " of cell " + std::to_string(index)) },
                { "score", value::Value(row * 0.125 + index) },
                { "note", value::Value(note) },
            }));
        }
        cell::Output output;
        output.data = value::Value(std::move(rows));
        output.media_type = media::MediaType::Table;
        output.execution_time = std::chrono::microseconds(1250 + index);
        notebook.set_output(id, std::move(output));
    }
    return notebook;
}

struct Fixture {
    notebook::Notebook notebook { sample_notebook() };
    std::string text { notebook.to_toml() };
    ::toml::table tomlpp_document { ::toml::parse(text) };
};

Fixture const& fixture()
{
    static Fixture const shared;
    return shared;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WriteNotebook(benchmark::State& state)
{
    auto const& data = fixture();
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto text = data.notebook.to_toml();
        double const elapsed = seconds_since(start);
        benchmark::DoNotOptimize(text);
        ours += elapsed;
        state.SetIterationTime(elapsed);

        start = std::chrono::steady_clock::now();
        std::ostringstream stream;
        stream << data.tomlpp_document;
        auto serialised = stream.str();
        theirs += seconds_since(start);
        benchmark::DoNotOptimize(serialised);
    }
    state.counters["vs_tomlpp"] = ours / theirs;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.text.size()));
}

void BM_ReadNotebook(benchmark::State& state)
{
    auto const& data = fixture();
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        notebook::Notebook target;
        auto text = data.text;
        auto start = std::chrono::steady_clock::now();
        auto read = notebook::parse_notebook_toml(target, std::move(text), notebook::FileServices {});
        double const elapsed = seconds_since(start);
        if (read.is_error() || target.cell_order().size() != cell_count) {
            state.SkipWithError("the notebook did not read back");
            return;
        }
        ours += elapsed;
        state.SetIterationTime(elapsed);

        start = std::chrono::steady_clock::now();
        auto parsed = ::toml::parse(data.text);
        theirs += seconds_since(start);
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["vs_tomlpp"] = ours / theirs;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.text.size()));
}

} // namespace

BENCHMARK(BM_WriteNotebook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadNotebook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
