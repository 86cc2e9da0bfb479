// Escaping markup characters of a text, the pattern every HTML-producing hot path shares; a baseline for the
// project's own escaping routines.
#include <benchmark/benchmark.h>

#include <string>

static std::string escape_markup(std::string const& text)
{
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (char const character : text) {
        switch (character) {
        case '<': escaped.append("&lt;"); break;
        case '>': escaped.append("&gt;"); break;
        case '&': escaped.append("&amp;"); break;
        case '"': escaped.append("&quot;"); break;
        default: escaped.push_back(character);
        }
    }
    return escaped;
}

static void escape_markup_text(benchmark::State& state)
{
    std::string const text(static_cast<std::size_t>(state.range(0)), '<');
    for (auto _ : state)
        benchmark::DoNotOptimize(escape_markup(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(escape_markup_text)->Range(64, 1 << 20);
