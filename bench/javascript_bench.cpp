// JavaScript cells: one cell doing real work, and the fixed cost of a cell (a fresh engine context, the script, the
// conversion of its value) measured over runs of tiny cells.

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vela_notebook/javascript/evaluator.hpp>

namespace {

using vela_notebook::cell::CellMessage;
using vela_notebook::cell::JavaScriptInput;

vela_notebook::value::Value run_cell(std::string const& source)
{
    JavaScriptInput input { source, {} };
    auto message = CellMessage::prepare({});
    auto result = vela_notebook::javascript::run_javascript(input, message);
    return result.is_error() ? vela_notebook::value::Value() : result.release_value();
}

void javascript_array_sum_cell(benchmark::State& state)
{
    std::string const source = "const a = Array.from({ length: 1000000 }, (_, i) => i);\n"
                               "let sum = 0;\n"
                               "for (const x of a) sum += x;\n"
                               "sum";
    for (auto _ : state) {
        auto const sum = run_cell(source);
        if (!sum.is_float() || sum.as_float() != 499999500000.0)
            state.SkipWithError("wrong sum");
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(javascript_array_sum_cell)->Unit(benchmark::kMillisecond);

void javascript_tiny_cells(benchmark::State& state)
{
    auto const cells = state.range(0);
    for (auto _ : state) {
        for (std::int64_t cell = 0; cell < cells; ++cell)
            benchmark::DoNotOptimize(run_cell("1 + 1"));
    }
    state.SetItemsProcessed(state.iterations() * cells);
    state.counters["per_cell"] = benchmark::Counter(
        static_cast<double>(state.iterations() * cells), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(javascript_tiny_cells)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
