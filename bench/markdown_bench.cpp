// Rendering Markdown documents to HTML, the work behind a long Markdown cell or chat answer, against the GFM renderer
// alone on the same text (parse and write with the same extensions). Each iteration renders the document with both,
// one after the other, ours first in one iteration and the renderer alone first in the next; the counters give both
// times in milliseconds and their ratio (ours / renderer alone). The document holds no formulas, whose typesetting the
// renderer alone has no part of (bench/formula_bench.cpp times them): the TeX of the section's formulas stands in code
// spans. Sizes in bytes are the arguments (default 100 kB and 1 MB); `preprocess_and_render` adds the delimiter rewrite
// that every caller runs first.
#include "bench_sizes.hpp"

#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/markdown/render.hpp>

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A document of about `size` bytes mixing what notes and chat answers hold: headings, emphasis, links and bare
// addresses, lists and task lists, tables, code spans, a quotation, a short code fence and a description list.
std::string document(std::size_t size)
{
    static constexpr char const* section
        = "## Section heading\n\n"
          "A paragraph with *emphasis*, **strong text**, __underlined words__, `inline code` and a "
          "[link](https://example.com/page?x=1) beside www.example.org. The area is `\\pi r^2` and the sum "
          "`\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}` holds :tada:.\n\n"
          "- first item with a [reference][ref]\n- second item\n  - nested item\n- [ ] open task\n"
          "- [x] done task\n\n"
          "| Name | Count | Share |\n|:-----|------:|:-----:|\n| alpha | 12 | 0.4 |\n| beta | 7 | 0.6 |\n\n"
          "`\\int_0^1 x^2 \\, dx = \\frac{1}{3}`\n\n"
          "> A quotation that runs over\n> two lines.\n\n"
          "```\nplain code block\nwith two lines\n```\n\n"
          "Term\n: A description of the term.\n\n"
          "[ref]: https://example.com/reference\n\n";
    std::string out;
    out.reserve(size + 1024);
    while (out.size() < size)
        out += section;
    return out;
}

struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct TextDeleter {
    void operator()(char* text) const { std::free(text); }
};

std::string render_with_renderer_alone(std::string const& markdown)
{
    cmark_gfm_core_extensions_ensure_registered();
    int const options = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
    for (char const* name : { "table", "autolink", "tagfilter", "tasklist" })
        cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));
    std::unique_ptr<char, TextDeleter> html(
        cmark_render_html(root.get(), options, cmark_parser_get_syntax_extensions(parser.get())));
    return std::string(html.get());
}

double milliseconds_since(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Milliseconds by measurement and size: ours and the renderer alone, for the summary.
std::map<std::string, std::map<std::int64_t, std::pair<double, double>>>& measured()
{
    static std::map<std::string, std::map<std::int64_t, std::pair<double, double>>> results;
    return results;
}

template<typename Ours> void side_by_side(benchmark::State& state, std::string const& name, Ours ours)
{
    auto const text = document(static_cast<std::size_t>(state.range(0)));
    double ours_ms = 0;
    double anchor_ms = 0;
    bool ours_first = true;
    for (auto _ : state) {
        auto const run_ours = [&] {
            auto const started = std::chrono::steady_clock::now();
            auto html = ours(text);
            ours_ms += milliseconds_since(started);
            benchmark::DoNotOptimize(html);
            return !html.is_error();
        };
        auto const run_anchor = [&] {
            auto const started = std::chrono::steady_clock::now();
            auto anchor = render_with_renderer_alone(text);
            anchor_ms += milliseconds_since(started);
            benchmark::DoNotOptimize(anchor.data());
        };
        bool rendered = true;
        if (ours_first) {
            rendered = run_ours();
            run_anchor();
        } else {
            run_anchor();
            rendered = run_ours();
        }
        if (!rendered) {
            state.SkipWithError("the document did not render");
            return;
        }
        ours_first = !ours_first;
    }
    auto const iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_ms / iterations;
    state.counters["cmark_ms"] = anchor_ms / iterations;
    state.counters["ratio"] = ours_ms / anchor_ms;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    measured()[name][state.range(0)] = { ours_ms / iterations, anchor_ms / iterations };
}

void markdown_to_html(benchmark::State& state)
{
    side_by_side(
        state, "render", [](std::string const& text) { return vela_notebook::markdown::markdown_to_html(text); });
}

void preprocess_and_render(benchmark::State& state)
{
    side_by_side(state, "preprocess", [](std::string const& text) {
        auto const preprocessed = vela_notebook::markdown::preprocess_markdown(text);
        return vela_notebook::markdown::markdown_to_html(preprocessed.text());
    });
}

// Both times at each size, their ratio, and the growth exponent between the smallest and the largest size.
void summary(benchmark::State& state)
{
    for (auto _ : state) { }
    std::printf("\n%-12s %10s %10s %10s %8s\n", "measure", "bytes", "ours ms", "cmark ms", "ratio");
    for (auto const& [name, sizes] : measured()) {
        for (auto const& [size, times] : sizes)
            std::printf("%-12s %10lld %10.3f %10.3f %8.2f\n", name.c_str(), static_cast<long long>(size), times.first,
                times.second, times.first / times.second);
        if (sizes.size() < 2)
            continue;
        auto const& [small_size, small] = *sizes.begin();
        auto const& [large_size, large] = *sizes.rbegin();
        double const scale = std::log(static_cast<double>(large_size) / static_cast<double>(small_size));
        std::printf("%-12s growth exponent: ours %.2f, cmark %.2f\n", name.c_str(),
            std::log(large.first / small.first) / scale, std::log(large.second / small.second) / scale);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    auto [sizes, rest] = bench::split_sizes(argc, argv, { 100'000, 1'000'000 });
    for (auto const size : sizes) {
        benchmark::RegisterBenchmark("markdown_to_html", markdown_to_html)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("preprocess_and_render", preprocess_and_render)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("summary", summary)->Iterations(1);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
