// Reading and writing notebook files of cells with outputs, each timed beside toml++ alone parsing or serialising the
// same document in the same iteration, the two in turns (ours first in one iteration, toml++ first in the next, so
// that neither always finds the heap the other left). The arguments are the file sizes in megabytes (default 5 and
// 20; a cell with its output is about 10 kB). The counters give both times in milliseconds and `vs_tomlpp`, our time
// divided by toml++'s; the summary prints them by size.

#include "bench_sizes.hpp"
#include "side_by_side.hpp"

#include <vela_notebook/notebook/file_format.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <benchmark/benchmark.h>
#include <toml++/toml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vela_notebook;

namespace {

using bench::seconds_since;

// Milliseconds by measurement and size: ours and toml++'s.
bench::SideBySide& figures()
{
    // One instance lives for the whole run, because the write and read benchmarks add to it and
    // `summary` prints from it afterwards.
    static bench::SideBySide side_by_side("tomlpp", "toml++", "MB");
    return side_by_side;
}

// With the 170-character note in each row, one output carries 40 * 170 = 6,800 characters of
// notes. `cells_for` relies on the resulting cell size, so a change to either number needs a
// matching change there.
constexpr int rows_per_output = 40;

// Builds cells whose content follows from their index, with only the ids new on each call. Every
// third cell is Markdown, so of five cells 0 and 3 are Markdown and 1, 2 and 4 are SQL, and each
// gets a table as output whatever its type.
notebook::Notebook sample_notebook(int cell_count)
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
            // Row ids run on from cell to cell: row 5 of cell 2 gets 5 + 2 * 40 = 85.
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

// The members initialise in declaration order and each needs the one before: the count sizes the
// notebook, the notebook gives the text, and toml++ parses that text. Reordering them would read a
// member before it is built.
struct Fixture {
    explicit Fixture(int cells)
        : cell_count(cells)
    {
    }
    int cell_count;
    notebook::Notebook notebook { sample_notebook(cell_count) };
    std::string text { notebook.to_toml() };
    ::toml::table tomlpp_document { ::toml::parse(text) };
};

// The cells of a file of about `megabytes` MB.
int cells_for(std::int64_t megabytes)
{
    // At about 10 kB a cell, 100 cells make a megabyte, so 5 gives 500 cells.
    return static_cast<int>(megabytes * 100);
}

// Builds the data for a size on first request and keeps it until exit, so writing and reading
// share it. Callers fetch it before their timed loop, which keeps the building out of the figures.
Fixture const& fixture(std::int64_t megabytes)
{
    static std::map<std::int64_t, std::unique_ptr<Fixture>> shared;
    auto& slot = shared[megabytes];
    if (!slot)
        slot = std::make_unique<Fixture>(cells_for(megabytes));
    return *slot;
}

void BM_WriteNotebook(benchmark::State& state)
{
    auto const& data = fixture(state.range(0));
    double ours = 0;
    double theirs = 0;
    bool ours_first = true;
    for (auto _ : state) {
        auto const write_ours = [&] {
            auto const start = std::chrono::steady_clock::now();
            auto text = data.notebook.to_toml();
            // The clock is read before `text` goes out of scope, so freeing the string is not
            // counted; the toml++ side does the same.
            double const elapsed = seconds_since(start);
            benchmark::DoNotOptimize(text);
            ours += elapsed;
            // Only our time goes to the library as the iteration's time; toml++'s reaches the
            // report through `theirs`.
            state.SetIterationTime(elapsed);
        };
        auto const write_theirs = [&] {
            auto const start = std::chrono::steady_clock::now();
            std::ostringstream stream;
            stream << data.tomlpp_document;
            // Copying the string out of the stream is timed too, so that both sides end with a
            // finished string.
            auto serialised = stream.str();
            theirs += seconds_since(start);
            benchmark::DoNotOptimize(serialised);
        };
        if (ours_first) {
            write_ours();
            write_theirs();
        } else {
            write_theirs();
            write_ours();
        }
        ours_first = !ours_first;
    }
    figures().report(state, "write", ours, theirs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.text.size()));
}

void BM_ReadNotebook(benchmark::State& state)
{
    auto const& data = fixture(state.range(0));
    double ours = 0;
    double theirs = 0;
    bool ours_first = true;
    for (auto _ : state) {
        auto const read_ours = [&] {
            notebook::Notebook target;
            // The parser is given a string to move from, while the fixture's text must survive for
            // later iterations, so the copy is made before the clock starts.
            auto text = data.text;
            auto const start = std::chrono::steady_clock::now();
            auto read = notebook::parse_notebook_toml(target, std::move(text), notebook::FileServices {});
            double const elapsed = seconds_since(start);
            // The cell count catches a read that reports success but loses cells. A failed read
            // returns before its time is added.
            if (read.is_error() || target.cell_order().size() != static_cast<std::size_t>(data.cell_count))
                return false;
            ours += elapsed;
            state.SetIterationTime(elapsed);
            return true;
        };
        auto const read_theirs = [&] {
            auto const start = std::chrono::steady_clock::now();
            auto parsed = ::toml::parse(data.text);
            theirs += seconds_since(start);
            benchmark::DoNotOptimize(parsed);
        };
        bool read = true;
        if (ours_first) {
            read = read_ours();
            read_theirs();
        } else {
            read_theirs();
            read = read_ours();
        }
        if (!read) {
            // Leaving here skips the report, so a failed size adds no figures from this run.
            state.SkipWithError("the notebook did not read back");
            return;
        }
        ours_first = !ours_first;
    }
    figures().report(state, "read", ours, theirs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.text.size()));
}

void summary(benchmark::State& state)
{
    // The library expects the state to be iterated even though there is nothing to time.
    for (auto _ : state) { }
    figures().print();
}

} // namespace

int main(int argc, char** argv)
{
    auto [sizes, rest] = bench::split_sizes(argc, argv, { 5, 20 });
    for (auto const size : sizes) {
        // `UseManualTime` makes the library use the times set in the loop. Six iterations, an even
        // number, let each side go first three times.
        benchmark::RegisterBenchmark("BM_WriteNotebook", BM_WriteNotebook)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(6);
        benchmark::RegisterBenchmark("BM_ReadNotebook", BM_ReadNotebook)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(6);
    }
    // Registered last so that it runs once the figures are in. A benchmark filter that does not
    // match its name leaves the table out.
    benchmark::RegisterBenchmark("summary", summary)->Iterations(1);
    int count = static_cast<int>(rest.size());
    // `Initialize` takes the flags it knows out of the array and lowers the count, hence a
    // variable to point to.
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
