// Rendering a 1 MB Markdown document to HTML, the work behind a long Markdown cell or chat answer, against the
// GFM renderer alone on the same text (parse and write with the same extensions). The ratio of the two is the cost
// of the formula placeholders, the tree passes and the MathML converter.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/markdown/render.hpp>

namespace {

constexpr std::size_t document_size = 1 << 20;

// A document of about 1 MB mixing what notes and chat answers hold: headings, emphasis, links and bare
// addresses, lists and task lists, tables, inline and display formulas, code spans and a short code fence.
std::string const& document()
{
    static std::string const text = [] {
        static constexpr char const* section
            = "## Section heading\n\n"
              "A paragraph with *emphasis*, **strong text**, __underlined words__, `inline code` and a "
              "[link](https://example.com/page?x=1) beside www.example.org. The area is $\\pi r^2$ and the sum "
              "$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$ holds :tada:.\n\n"
              "- first item with a [reference][ref]\n- second item\n  - nested item\n- [ ] open task\n"
              "- [x] done task\n\n"
              "| Name | Count | Share |\n|:-----|------:|:-----:|\n| alpha | 12 | 0.4 |\n| beta | 7 | 0.6 |\n\n"
              "$$\\int_0^1 x^2 \\, dx = \\frac{1}{3}$$\n\n"
              "> A quotation that runs over\n> two lines.\n\n"
              "```\nplain code block\nwith two lines\n```\n\n"
              "Term\n: A description of the term.\n\n"
              "[ref]: https://example.com/reference\n\n";
        std::string out;
        out.reserve(document_size + 1024);
        while (out.size() < document_size)
            out += section;
        return out;
    }();
    return text;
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

void renderer_alone(benchmark::State& state)
{
    auto const& text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(render_with_renderer_alone(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(renderer_alone)->Unit(benchmark::kMillisecond);

void markdown_to_html(benchmark::State& state)
{
    auto const& text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(vela_notebook::markdown::markdown_to_html(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(markdown_to_html)->Unit(benchmark::kMillisecond);

// What every caller runs: the delimiter rewrite and then the render.
void preprocess_and_render(benchmark::State& state)
{
    auto const& text = document();
    for (auto _ : state) {
        auto const preprocessed = vela_notebook::markdown::preprocess_markdown(text);
        benchmark::DoNotOptimize(vela_notebook::markdown::markdown_to_html(preprocessed.text()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(preprocess_and_render)->Unit(benchmark::kMillisecond);

} // namespace
