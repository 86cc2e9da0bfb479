// Formulas inside a Markdown cell: a document of N formulas of the kinds real notebooks hold (fractions, sums and
// limits, matrices, aligned equations, fonts, fences), rendered to HTML, against the same document with each formula
// written as a code span of the same text (the anchor: the Markdown work without typesetting). Each iteration renders
// both, alternating; the counters give both times, their ratio and the cost of one formula. `first_render` typesets
// formulas never seen before (each iteration's formulas differ); `render_again` renders one document again, as a
// cell does on every change, from the formulas typeset before. Sizes: the formula counts 100 and 1000.
#include <vela_notebook/markdown/preprocess.hpp>
#include <vela_notebook/markdown/render.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view formulas[] = {
    "f(x) = \\dfrac{g(x)}{h(x)}",
    "\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}",
    "\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1",
    "\\int_0^1 x^2 \\, dx = \\frac{1}{3}",
    "\\mathbf{w}^\\intercal \\mathbf{x} + b",
    "\\hat{\\theta} = \\underset{\\theta}{\\arg\\max}\\, \\mathcal{L}(\\theta)",
    "\\begin{bmatrix} a & b \\\\ c & d \\end{bmatrix}",
    "\\lVert x \\rVert_2 = \\sqrt{\\sum_i x_i^2}",
    "P(A \\mid B) = \\frac{P(B \\mid A)\\,P(A)}{P(B)}",
    "\\begin{aligned} y &= mx + b \\\\ &= 2x + 1 \\end{aligned}",
    "\\mathbb{E}[X] = \\sum_x x\\,p(x)",
    "\\sigma(z) = \\frac{1}{1 + e^{-z}}",
    "\\nabla_\\theta J(\\theta) = \\frac{1}{m} X^\\top (X\\theta - y)",
    "\\binom{n}{k} = \\frac{n!}{k!(n-k)!}",
    "a \\equiv b \\pmod{n}",
    "\\left( \\frac{a}{b} \\right)^2 \\leq \\epsilon",
};

std::pair<std::string, std::string> documents(std::size_t count, std::size_t salt)
{
    std::string typeset;
    std::string anchor;
    for (std::size_t index = 0; index < count; ++index) {
        auto const formula = std::string(formulas[index % std::size(formulas)]) + " + c_{" + std::to_string(salt)
            + "}^{" + std::to_string(index) + "}";
        bool const block = index % 4 == 3;
        typeset += block ? "Then\n\n$$" + std::string(formula) + "$$\n\n" : "The value $" + formula + "$ holds.\n\n";
        anchor += block ? "Then\n\n`" + std::string(formula) + "`\n\n"
                        : "The value `" + std::string(formula) + "` holds.\n\n";
    }
    return { typeset, anchor };
}

double render_seconds(std::string const& text)
{
    auto const started = std::chrono::steady_clock::now();
    auto const preprocessed = vela_notebook::markdown::preprocess_markdown(text);
    benchmark::DoNotOptimize(vela_notebook::markdown::markdown_to_html(preprocessed.text()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void report(benchmark::State& state, double ours, double anchor, std::size_t count)
{
    auto const runs = static_cast<double>(state.iterations());
    state.counters["anchor_ms"] = anchor / runs * 1e3;
    state.counters["ours_ms"] = ours / runs * 1e3;
    state.counters["ratio"] = ours / anchor;
    state.counters["us_per_formula"] = (ours - anchor) / runs / static_cast<double>(count) * 1e6;
}

void first_render(benchmark::State& state)
{
    auto const count = static_cast<std::size_t>(state.range(0));
    render_seconds(documents(1, 0).first); // the thread's typesetter loads once, as in a running program
    double ours = 0;
    double anchor = 0;
    // Never the same formulas twice, across repetitions too.
    static std::size_t salt = 0;
    for (auto _ : state) {
        auto const [typeset, plain] = documents(count, ++salt);
        anchor += render_seconds(plain);
        double const seconds = render_seconds(typeset);
        ours += seconds;
        state.SetIterationTime(seconds);
    }
    report(state, ours, anchor, count);
}
BENCHMARK(first_render)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void render_again(benchmark::State& state)
{
    auto const count = static_cast<std::size_t>(state.range(0));
    auto const [typeset, plain] = documents(count, 0);
    render_seconds(typeset);
    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        anchor += render_seconds(plain);
        double const seconds = render_seconds(typeset);
        ours += seconds;
        state.SetIterationTime(seconds);
    }
    report(state, ours, anchor, count);
}
BENCHMARK(render_again)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
