// Typesetting a Typst document of the argument's pages into the SVG a cell shows: the first compile in a running
// engine (the anchor), then recompiles after a one-character edit in the middle page. The engine keeps its results
// between compiles, so a recompile lays out again only what the edit touches, but its SVG export still renders every
// page; only the changed stretch of the SVG travels. Each row reports the first compile's time (`first_ms`) and the
// recompile's share of it (`ratio`); a second does the same with a note compiled before each recompile. A third
// counts a cold start (process start and font search) with the first compile.
#include <vela_notebook/typst/engine.hpp>
#include <vela_notebook/typst/world.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace vela_notebook::typst;

// `page_count` pages of what a report holds: a heading per page, paragraphs of running text, an equation, a table
// and a list. Every paragraph differs from the others so that no page is a repeat of another.
std::string document(std::int64_t page_count)
{
    static constexpr char const* words[] = { "measured", "sample", "result", "growth", "the", "value", "across",
        "series", "within", "bounds", "observed", "rate", "model", "over", "period", "shows", "steady", "change" };
    std::string out = "#set page(width: 595.28pt, height: 841.89pt, margin: 2cm)\n#set text(size: 11pt)\n"
                      "#set par(justify: true)\n";
    std::size_t word = 0;
    for (std::int64_t page = 1; page <= page_count; ++page) {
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
}

// The document with one letter of the middle page's first paragraph replaced: 26 letters in turn, so no variant
// comes back before the engine has evicted what it kept of it.
std::string edited(std::string text, std::int64_t page_count, std::size_t round)
{
    auto const heading = text.find("= Section " + std::to_string(page_count / 2 + 1) + "\n");
    auto const letter = text.find(' ', heading + 20) + 1;
    text[letter] = static_cast<char>('a' + round % 26);
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

bool compiled(benchmark::State& state, TypstResult<std::string> const& svg)
{
    if (!svg.is_error())
        return true;
    state.SkipWithError(svg.error().message.c_str());
    return false;
}

// Per iteration: a new engine warmed with a one-line document (process start and font search are not counted), the
// first compile of the document, then three recompiles after an edit, each after `before(round)` (a compile of
// something else, or nothing). The iteration's time is a recompile's.
template<typename Before> void recompile_after_one_character_edit(benchmark::State& state, Before before)
{
    constexpr int recompiles = 3;
    auto const page_count = state.range(0);
    auto const text = document(page_count);
    double first = 0;
    double again = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        set_typst_engine_settings(default_engine_settings());
        if (!compiled(state, typst_export_svg(TypstWorld::from_string("Hello"))))
            return;
        auto started = std::chrono::steady_clock::now();
        auto svg = typst_export_svg(TypstWorld::from_string(text));
        first += seconds_since(started);
        if (!compiled(state, svg))
            return;
        double iteration = 0;
        for (int recompile = 0; recompile < recompiles; ++recompile, ++round) {
            if (!before(round))
                return;
            auto world = TypstWorld::from_string(edited(text, page_count, round));
            started = std::chrono::steady_clock::now();
            svg = typst_export_svg(world);
            iteration += seconds_since(started);
            if (!compiled(state, svg))
                return;
            benchmark::DoNotOptimize(svg);
        }
        again += iteration / recompiles;
        state.SetIterationTime(iteration / recompiles);
    }
    state.counters["first_ms"] = benchmark::Counter(first * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = first > 0 ? again / first : 0;
}

void typst_recompile_after_one_character_edit(benchmark::State& state)
{
    recompile_after_one_character_edit(state, [](std::size_t) { return true; });
}
BENCHMARK(typst_recompile_after_one_character_edit)
    ->Arg(5)
    ->Arg(20)
    ->Arg(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// The document and a short note edited in turn, as two cells of one notebook are: each recompile of the document
// comes after one of the note. It is sent against the SVG kept of the document, not the note's, and the engine still
// holds what it laid out of the document.
void typst_recompile_documents_taking_turns(benchmark::State& state)
{
    recompile_after_one_character_edit(state, [&state](std::size_t round) {
        auto const note
            = "#set page(width: 10cm, height: auto)\n= Note\n\nRemember round " + std::to_string(round) + ".";
        return compiled(state, typst_export_svg(TypstWorld::from_string(note)));
    });
}
BENCHMARK(typst_recompile_documents_taking_turns)
    ->Arg(5)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// Each round starts a new engine and compiles the document as its first: process start, font search and the engine's
// library are counted.
void typst_cold_start_and_compile(benchmark::State& state)
{
    auto const text = document(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        set_typst_engine_settings(default_engine_settings());
        state.ResumeTiming();
        auto svg = typst_export_svg(TypstWorld::from_string(text));
        if (!compiled(state, svg))
            return;
        benchmark::DoNotOptimize(svg);
    }
}
BENCHMARK(typst_cold_start_and_compile)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
