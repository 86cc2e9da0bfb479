// Typesetting a 20-page Typst document into the SVG a cell shows, the first time in a running engine and again after
// a one-character edit. The engine keeps its results between compiles, so the recompile redoes only the part the
// edit touches; the ratio of the two is what an edit-and-run cycle costs against the first run.
#include <benchmark/benchmark.h>
#include <cstddef>
#include <string>
#include <vela_notebook/typst/engine.hpp>
#include <vela_notebook/typst/world.hpp>

namespace {

using namespace vela_notebook::typst;

constexpr int page_count = 20;

// Twenty pages of what a report holds: a heading per page, paragraphs of running text, an equation, a table and a
// list. Every paragraph differs from the others so that no page is a repeat of another.
std::string const& document()
{
    static std::string const text = [] {
        static constexpr char const* words[] = { "measured", "sample", "result", "growth", "the", "value", "across",
            "series", "within", "bounds", "observed", "rate", "model", "over", "period", "shows", "steady", "change" };
        std::string out = "#set page(width: 595.28pt, height: 841.89pt, margin: 2cm)\n#set text(size: 11pt)\n"
                          "#set par(justify: true)\n";
        std::size_t word = 0;
        for (int page = 1; page <= page_count; ++page) {
            out += "= Section " + std::to_string(page) + "\n\n";
            for (int paragraph = 0; paragraph < 5; ++paragraph) {
                for (int count = 0; count < 90; ++count) {
                    out += words[(word * 7 + static_cast<std::size_t>(page + paragraph)) % std::size(words)];
                    out += count % 13 == 12 ? ". " : " ";
                    ++word;
                }
                out += "\n\n";
            }
            out += "$ sum_(i=1)^" + std::to_string(page) + " i^2 = (n(n+1)(2n+1))/6 $\n\n";
            out += "#table(columns: 3, [Name], [Count], [Share], [alpha], [" + std::to_string(page)
                + "], [0.4], [beta], [7], [0.6])\n\n";
            out += "- first point\n- second point\n\n";
            if (page < page_count)
                out += "#pagebreak()\n";
        }
        return out;
    }();
    return text;
}

// The document with the character at `position` in its middle replaced: 26 letters in turn, so no variant
// comes back before the engine has evicted what it kept of it.
std::string edited(std::size_t round)
{
    std::string text = document();
    auto const position = text.find("Section 10");
    text[text.find(' ', position + 30) + 1] = static_cast<char>('a' + round % 26);
    return text;
}

void fail_on_error(benchmark::State& state, TypstResult<std::string> const& svg)
{
    if (svg.is_error())
        state.SkipWithError(svg.error().message.c_str());
}

// Each round starts a new engine and compiles the 20 pages as its first document: process start, font search and
// the engine's library are counted.
void typst_cold_start_and_compile_of_20_pages(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        set_typst_engine_settings(default_engine_settings());
        state.ResumeTiming();
        auto svg = typst_export_svg(TypstWorld::from_string(document()));
        fail_on_error(state, svg);
        benchmark::DoNotOptimize(svg);
    }
}
BENCHMARK(typst_cold_start_and_compile_of_20_pages)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each round starts a new engine and warms it with a one-line document (process start and font search are not
// counted), then compiles the 20 pages once.
void typst_first_compile_of_20_pages(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        set_typst_engine_settings(default_engine_settings());
        fail_on_error(state, typst_export_svg(TypstWorld::from_string("Hello")));
        state.ResumeTiming();
        auto svg = typst_export_svg(TypstWorld::from_string(document()));
        fail_on_error(state, svg);
        benchmark::DoNotOptimize(svg);
    }
}
BENCHMARK(typst_first_compile_of_20_pages)->Unit(benchmark::kMillisecond)->Iterations(5);

// One engine for all rounds: the document is compiled once, then each round compiles it after a one-character edit.
void typst_recompile_after_one_character_edit(benchmark::State& state)
{
    set_typst_engine_settings(default_engine_settings());
    fail_on_error(state, typst_export_svg(TypstWorld::from_string(document())));
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = TypstWorld::from_string(edited(round++));
        state.ResumeTiming();
        auto svg = typst_export_svg(world);
        fail_on_error(state, svg);
        benchmark::DoNotOptimize(svg);
    }
}
BENCHMARK(typst_recompile_after_one_character_edit)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
