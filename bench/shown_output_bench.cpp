// Showing a large text output, as a JavaScript cell's `'x'.repeat(n)` gives it: the page's bounded path (the first
// 4 MB rendered and sanitised, then a line telling the size) against the anchor, the whole output rendered and
// sanitised as the page did before it was bounded. Sizes in MB are the benchmark's arguments (8, 64, 200).
#include <vela_notebook/cell/output_display.hpp>
#include <vela_notebook/notebook/output_display.hpp>

#include <platform/html/sanitize.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

vela_notebook::cell::Output text_output(std::int64_t megabytes)
{
    vela_notebook::cell::Output output;
    output.data = vela_notebook::value::Value(std::string(static_cast<std::size_t>(megabytes) << 20, 'x'));
    output.media_type = vela_notebook::media::MediaType::Text;
    return output;
}

vela_notebook::cell::CellInput const input = vela_notebook::cell::JavaScriptInput { "'x'.repeat(n)", {} };

// The anchor: everything rendered, then everything sanitised; its time in milliseconds.
double whole_milliseconds(vela_notebook::cell::Output const& output)
{
    auto const start = std::chrono::steady_clock::now();
    auto html = vela_notebook::cell::render_output_html(vela_notebook::cell::CellType::JavaScript, input, output, {});
    benchmark::DoNotOptimize(platform::html::sanitize(html));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Prints the anchor's time ("anchor_ms", one run of the same output) and how many times longer it takes than the
// bounded path ("ratio").
void bounded(benchmark::State& state)
{
    auto const output = text_output(state.range(0));
    auto const anchor = whole_milliseconds(output);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(vela_notebook::notebook::shown_output_html(input, output, {}, {}));
    auto const mean = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
        / static_cast<double>(state.iterations());
    state.counters["anchor_ms"] = anchor;
    state.counters["ratio"] = anchor / mean;
}

} // namespace

BENCHMARK(bounded)->Arg(8)->Arg(64)->Arg(200)->Unit(benchmark::kMillisecond);
