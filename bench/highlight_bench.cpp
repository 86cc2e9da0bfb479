// Highlighting a 5,000-line source file into a styled <pre> block, the work behind showing a large code cell or
// file. Reports lines per second.
#include <benchmark/benchmark.h>
#include <cstddef>
#include <string>
#include <vela_notebook/highlight/highlight.hpp>

namespace {

constexpr std::size_t line_count = 5000;

// A Rust-like source of `line_count` lines mixing the constructs a grammar spends its time on: comments, strings
// with escapes, raw strings, attributes, generics, closures and nested blocks.
std::string make_source()
{
    static constexpr char const* block[] = {
        "/// Sums the weights of the items that pass `keep`.",
        "#[derive(Debug, Clone, PartialEq)]",
        "pub struct Item<'a> { name: &'a str, weight: u64, tags: Vec<String> }",
        "",
        "impl<'a> Item<'a> {",
        "    pub fn total<F: Fn(&Item) -> bool>(items: &[Item], keep: F) -> u64 {",
        "        let mut sum = 0u64; // running total",
        "        for item in items.iter().filter(|i| keep(i)) {",
        "            sum += item.weight * 2 + 0x1F;",
        "        }",
        "        let text = format!(\"{} items, \\\"{}\\\" total\\n\", items.len(), sum);",
        "        let raw = r#\"a \"raw\" string\"#;",
        "        println!(\"{text}{raw}\");",
        "        sum",
        "    }",
        "}",
    };
    std::string source;
    std::size_t lines = 0;
    while (lines < line_count) {
        for (auto const* line : block) {
            if (lines++ == line_count)
                break;
            source += line;
            source += '\n';
        }
    }
    return source;
}

void highlight_source_file(benchmark::State& state)
{
    auto const source = make_source();
    for (auto _ : state) {
        auto html = vela_notebook::highlight::highlight_code_by_extension(source, "rs");
        if (html.is_error()) {
            state.SkipWithError("the highlighter failed");
            break;
        }
        benchmark::DoNotOptimize(html.value().data());
    }
    state.counters["lines_per_second"]
        = benchmark::Counter(static_cast<double>(line_count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(highlight_source_file)->Unit(benchmark::kMillisecond);

} // namespace
