// JavaScript cells: one cell doing real work, and the fixed cost of a cell measured in wall time over runs of tiny
// cells (`1 + 1`) in the script helper, beside the anchor of the same script in a fresh engine context made in this
// process (what a run costs without the helper process), back to back and with a pause before each run as a user
// runs cells; and how long a looping script holds the thread that runs its cell. The counters: `per_cell_us` (wall time
// per helper cell; for spaced runs also `median_per_cell_us`), `anchor_per_cell_us` and `vs_in_process` (the helper's
// time divided by the anchor's, from the same iteration).
//
//     javascript_bench [cells...] [benchmark options]      (cells: 100 and 1000 unless given)

#include "bench_sizes.hpp"

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/javascript/evaluator.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <platform/javascript/context.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vela_notebook::cell::CellMessage;
using vela_notebook::cell::JavaScriptInput;

vela_notebook::value::Value run_cell(std::string const& source)
{
    JavaScriptInput input { source, {} };
    auto message = CellMessage::prepare({});
    auto result = vela_notebook::javascript::run_javascript(input, message);
    return result.is_error() ? vela_notebook::value::Value() : result.release_value();
}

// A run as the helper makes it: the evaluation is handed over at the script's end, and the jobs it queued (none here)
// run after it, unbounded; a run without the hand-over also waits for the alarm that drops the queued jobs.
platform::javascript::Evaluation evaluate_as_the_helper(
    platform::javascript::Context& context, std::string const& source)
{
    return context.evaluate(source, [](platform::javascript::Evaluation&) {});
}

bool run_in_process(std::string const& source)
{
    auto context = platform::javascript::Context::create();
    return !context.is_error() && !evaluate_as_the_helper(context.value(), source).value.is_error();
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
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

void javascript_tiny_cells(benchmark::State& state)
{
    auto const cells = state.range(0);
    // The first run starts the helper; that start is no part of a cell's cost.
    if (run_cell("1 + 1") != vela_notebook::value::Value(2))
        state.SkipWithError("the helper gave no value");
    double helper = 0;
    double anchor = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::int64_t cell = 0; cell < cells; ++cell)
            benchmark::DoNotOptimize(run_cell("1 + 1"));
        helper += seconds_since(start);
        start = Clock::now();
        for (std::int64_t cell = 0; cell < cells; ++cell)
            benchmark::DoNotOptimize(run_in_process("1 + 1"));
        anchor += seconds_since(start);
    }
    auto const runs = static_cast<double>(state.iterations() * cells);
    state.counters["per_cell_us"] = helper / runs * 1e6;
    state.counters["anchor_per_cell_us"] = anchor / runs * 1e6;
    state.counters["vs_in_process"] = anchor > 0 ? helper / anchor : 0;
}

// Cells run as a user runs them, a pause between two runs (not counted): the helper is ready when the run comes.
void javascript_spaced_cells(benchmark::State& state)
{
    auto const cells = state.range(0);
    if (run_cell("1 + 1") != vela_notebook::value::Value(2))
        state.SkipWithError("the helper gave no value");
    double helper = 0;
    double anchor = 0;
    std::vector<double> runs_us;
    for (auto _ : state) {
        for (std::int64_t cell = 0; cell < cells; ++cell) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto start = Clock::now();
            benchmark::DoNotOptimize(run_cell("1 + 1"));
            runs_us.push_back(seconds_since(start) * 1e6);
            helper += runs_us.back() / 1e6;
            start = Clock::now();
            benchmark::DoNotOptimize(run_in_process("1 + 1"));
            anchor += seconds_since(start);
        }
    }
    auto const runs = static_cast<double>(state.iterations() * cells);
    state.counters["per_cell_us"] = helper / runs * 1e6;
    // The median is what a user sees of a run on a busy machine, where a few runs wait for the processor.
    if (!runs_us.empty()) {
        std::sort(runs_us.begin(), runs_us.end());
        state.counters["median_per_cell_us"] = runs_us[runs_us.size() / 2];
    }
    state.counters["anchor_per_cell_us"] = anchor / runs * 1e6;
    state.counters["vs_in_process"] = anchor > 0 ? helper / anchor : 0;
}

// The script alone in a context made beforehand, as the helper makes the next run's context ahead of its request:
// `median_evaluate_us` against the anchor `median_create_us`, the making of the context, from the same runs.
void javascript_evaluate_in_made_context(benchmark::State& state)
{
    auto const cells = state.range(0);
    std::vector<double> evaluate_us;
    std::vector<double> create_us;
    for (auto _ : state) {
        for (std::int64_t cell = 0; cell < cells; ++cell) {
            auto start = Clock::now();
            auto context = platform::javascript::Context::create();
            create_us.push_back(seconds_since(start) * 1e6);
            if (context.is_error()) {
                state.SkipWithError("no script context");
                return;
            }
            start = Clock::now();
            auto const evaluation = evaluate_as_the_helper(context.value(), "1 + 1");
            evaluate_us.push_back(seconds_since(start) * 1e6);
            if (evaluation.value.is_error())
                state.SkipWithError("the script failed");
        }
    }
    if (evaluate_us.empty())
        return;
    std::sort(evaluate_us.begin(), evaluate_us.end());
    std::sort(create_us.begin(), create_us.end());
    state.counters["median_evaluate_us"] = evaluate_us[evaluate_us.size() / 2];
    state.counters["median_create_us"] = create_us[create_us.size() / 2];
    state.counters["vs_create"] = evaluate_us[evaluate_us.size() / 2] / create_us[create_us.size() / 2];
}

// How long the thread that runs a cell is held by a script that loops for `range(0)` ms: the dispatch alone, beside
// the anchor of the whole run until its result arrives. `held_ms` against `run_ms`; `vs_run` is their ratio.
void javascript_dispatch_hold(benchmark::State& state)
{
    auto const loop_ms = state.range(0);
    vela_notebook::cell::EvaluatorRegistry registry;
    vela_notebook::cell::register_builtin_evaluators(registry);
    vela_notebook::cell::EvaluationService service(std::move(registry));
    vela_notebook::notebook::Notebook notebook;
    auto const cell_id = notebook.append_cell(vela_notebook::cell::Cell {
        JavaScriptInput {
            "const end = Date.now() + " + std::to_string(loop_ms) + "; while (Date.now() < end) {} 1", {} },
        0 });
    double held = 0;
    double run = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        notebook.execute_cell(cell_id, service);
        held += seconds_since(start);
        while (service.take_results().empty() && !notebook.find_output(cell_id)->completed)
            (void)service.wait_for_results(std::chrono::seconds(5));
        run += seconds_since(start);
    }
    auto const runs = static_cast<double>(state.iterations());
    state.counters["held_ms"] = held / runs * 1e3;
    state.counters["run_ms"] = run / runs * 1e3;
    state.counters["vs_run"] = run > 0 ? held / run : 0;
}

} // namespace

int main(int argc, char** argv)
{
    auto [sizes, rest] = bench::split_sizes(argc, argv, { 100, 1000 });
    benchmark::RegisterBenchmark("javascript_array_sum_cell", javascript_array_sum_cell)->Unit(benchmark::kMillisecond);
    for (auto const loop_ms : { 100, 1000 }) {
        benchmark::RegisterBenchmark("javascript_dispatch_hold", javascript_dispatch_hold)
            ->Arg(loop_ms)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    for (auto const size : sizes) {
        benchmark::RegisterBenchmark("javascript_tiny_cells", javascript_tiny_cells)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark("javascript_evaluate_in_made_context", javascript_evaluate_in_made_context)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark("javascript_spaced_cells", javascript_spaced_cells)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
