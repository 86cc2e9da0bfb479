// Highlighting large sources of the ten most used languages line by line with their grammars and a theme, the work
// behind showing a large code cell or file. Each language runs at two sizes (the argument is the line count) and
// reports lines per second next to the goal of 50,000 lines per second per core, with the ratio; the summary at the
// end lists the languages slowest first with the growth of their time from the smaller size to the larger.
// `load/<language>` times what a user waits for on the first cell of a language: a highlighter created from a syntax
// set that has not read that grammar yet, and its first lines (the argument is their count), next to the time the
// goal allows for a thousand lines, and next to the same with the whole grammar compiled before the first line (what
// compiling each rule when a line first reaches it saves). `load_cached/<language>` is the same from a set whose
// cache folder holds what an earlier set worked out of the language's patterns: the language used before.
// `load_shipped/<language>` is the first use again from a set whose cache folder is empty but which starts from the
// patterns the build writes ahead for whole grammars, for the languages it writes them for. The last
// benchmark runs every shipped grammar over the ten sources together, its throughput with the grammar already loaded,
// and names the slowest grammars and the slowest loads.
#include "highlight_samples.hpp"
#include "project_paths.hpp"

#include <platform/highlight/highlighter.hpp>
#include <platform/highlight/theme.hpp>
#include <platform/highlight/tokenizer.hpp>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using platform::highlight::HighlightLines;
using platform::highlight::SyntaxDefinition;
using platform::highlight::SyntaxSet;
using platform::highlight::Theme;

// The goal per core: the anchor each measurement is compared with.
constexpr double goal_lines_per_second = 50'000;

std::shared_ptr<SyntaxSet const> const& syntax_set()
{
    static auto const set
        = SyntaxSet::load_defaults(std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars");
    return set;
}

std::shared_ptr<Theme const> const& theme()
{
    static auto const theme = [] {
        auto found = platform::highlight::builtin_theme("InspiredGitHub");
        return std::make_shared<Theme const>(found ? std::move(*found) : Theme());
    }();
    return theme;
}

// The sample repeated until it has `line_count` lines, "@" replaced by the number of the repetition.
std::vector<std::string> make_lines(std::string_view text, std::size_t line_count)
{
    std::vector<std::string> lines;
    for (std::size_t block = 1; lines.size() < line_count; ++block) {
        std::string const number = std::to_string(block);
        std::size_t start = 0;
        while (start < text.size() && lines.size() < line_count) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string line;
            for (char const c : text.substr(start, end - start)) {
                if (c == '@')
                    line += number;
                else
                    line.push_back(c);
            }
            lines.push_back(std::move(line));
            start = end + 1;
        }
    }
    return lines;
}

// Seconds to highlight every line once with a fresh highlighter from `set`, or a negative value when highlighting
// fails. The first use of a grammar from a set loads it: reads the grammar and builds its rules.
double highlight_seconds(
    std::shared_ptr<SyntaxSet const> const& set, SyntaxDefinition const& syntax, std::vector<std::string> const& lines)
{
    auto const started = std::chrono::steady_clock::now();
    auto highlighter = HighlightLines::create(set, syntax, theme());
    if (highlighter.is_error())
        return -1;
    std::size_t pieces = 0;
    for (auto const& line : lines) {
        auto styled = highlighter.value().highlight_line(line);
        if (styled.is_error())
            return -1;
        pieces += styled.value().size();
    }
    benchmark::DoNotOptimize(pieces);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The time the goal allows for a thousand lines: the anchor of a grammar's load time.
constexpr double goal_load_seconds = 1'000 / goal_lines_per_second;

std::shared_ptr<SyntaxSet const> fresh_syntax_set(
    std::filesystem::path const& cache_folder = {}, std::filesystem::path const& shipped_folder = {})
{
    return SyntaxSet::load_defaults(
        std::filesystem::path(PROJECT_NPM_MODULES_DIR) / "tm-grammars" / "grammars", cache_folder, shipped_folder);
}

// A fresh folder for the syntax sets' caches, removed at exit.
std::filesystem::path const& cache_folder()
{
    static struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "highlight-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr)
                path = pattern;
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    } const folder;
    return folder.path;
}

// Seconds over every iteration of `state` to highlight the sample repeated to `line_count` lines, each iteration from
// a syntax set that has not read the grammar yet when `fresh` (made outside the time); nothing when the benchmark
// cannot run, which it is then told. With a `shipped` folder, the set starts from it and `cache` is emptied before each
// iteration.
std::optional<double> sample_seconds(benchmark::State& state, highlight_samples::Sample sample, std::size_t line_count,
    bool fresh, std::filesystem::path const& cache = {}, std::filesystem::path const& shipped = {})
{
    auto const* syntax = syntax_set()->find_by_extension(sample.extension);
    if (syntax == nullptr || syntax->grammar_file.empty()) {
        state.SkipWithError("no grammar for the language");
        return std::nullopt;
    }
    auto const lines = make_lines(sample.text, line_count);
    double seconds = 0;
    for (auto _ : state) {
        std::shared_ptr<SyntaxSet const> set = syntax_set();
        if (fresh) {
            state.PauseTiming();
            if (!shipped.empty()) {
                std::error_code ignored;
                for (auto const& entry : std::filesystem::directory_iterator(cache, ignored))
                    std::filesystem::remove_all(entry.path(), ignored);
            }
            set = fresh_syntax_set(cache, shipped);
            state.ResumeTiming();
        }
        double const elapsed = highlight_seconds(set, *syntax, lines);
        if (elapsed < 0) {
            state.SkipWithError("the highlighter failed");
            return std::nullopt;
        }
        seconds += elapsed;
    }
    return seconds;
}

// Seconds to compile the whole of the grammar of `syntax` from a syntax set that has not read it and then highlight
// `lines` with it, or a negative value when that fails: what the first lines would cost if every rule compiled before
// the first line rather than when a line first reaches it.
double whole_grammar_seconds(SyntaxDefinition const& syntax, std::vector<std::string> const& lines)
{
    auto const set = fresh_syntax_set();
    auto const started = std::chrono::steady_clock::now();
    if (set->compile_whole_grammar(syntax).is_error())
        return -1;
    double const highlighting = highlight_seconds(set, syntax, lines);
    if (highlighting < 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The time of one load, `seconds` over all iterations, with the goal and the ratio to it, as counters; in ms.
double record_load_ms(benchmark::State& state, double seconds)
{
    double const load_ms = seconds * 1'000 / static_cast<double>(state.iterations());
    state.counters["load_ms"] = load_ms;
    state.counters["goal_ms"] = goal_load_seconds * 1'000;
    state.counters["ratio_to_goal"] = load_ms / (goal_load_seconds * 1'000);
    return load_ms;
}

void load_language(benchmark::State& state, highlight_samples::Sample sample)
{
    auto const line_count = static_cast<std::size_t>(state.range(0));
    auto const seconds = sample_seconds(state, sample, line_count, true);
    if (!seconds)
        return;
    double const load_ms = record_load_ms(state, *seconds);
    // The same lines with the whole grammar compiled first, in this run, outside the benchmark's own time: the median
    // of a few.
    auto const* syntax = syntax_set()->find_by_extension(sample.extension);
    auto const lines = make_lines(sample.text, line_count);
    std::vector<double> whole;
    for (int run = 0; run < 5; ++run)
        whole.push_back(whole_grammar_seconds(*syntax, lines));
    std::sort(whole.begin(), whole.end());
    if (whole.front() < 0)
        return;
    double const whole_ms = whole[whole.size() / 2] * 1'000;
    state.counters["whole_grammar_ms"] = whole_ms;
    state.counters["ratio_to_whole_grammar"] = load_ms / whole_ms;
}

// `load/<language>` again with the syntax set keeping what it works out of patterns in a cache folder, which a set
// before the timed ones filled over the same lines: what the first lines cost the next time the language is used.
void load_language_cached(benchmark::State& state, highlight_samples::Sample sample)
{
    auto const line_count = static_cast<std::size_t>(state.range(0));
    auto const* syntax = syntax_set()->find_by_extension(sample.extension);
    if (cache_folder().empty() || syntax == nullptr
        || highlight_seconds(fresh_syntax_set(cache_folder()), *syntax, make_lines(sample.text, line_count)) < 0) {
        state.SkipWithError("no cache folder, or the highlighter failed");
        return;
    }
    auto const seconds = sample_seconds(state, sample, line_count, true, cache_folder());
    if (!seconds)
        return;
    record_load_ms(state, *seconds);
}

// `load/<language>` again from a set that starts from the patterns the build wrote ahead, its cache folder empty: a
// language's first use with them installed.
void load_language_shipped(benchmark::State& state, highlight_samples::Sample sample)
{
    auto const line_count = static_cast<std::size_t>(state.range(0));
    std::filesystem::path const shipped = HIGHLIGHT_SHIPPED_PATTERNS_DIR;
    auto const* syntax = syntax_set()->find_by_extension(sample.extension);
    if (cache_folder().empty() || syntax == nullptr
        || !std::filesystem::exists(shipped / (syntax->grammar_file + ".patterns"))) {
        state.SkipWithError("no cache folder, or no patterns written ahead for the language");
        return;
    }
    auto const seconds = sample_seconds(state, sample, line_count, true, cache_folder() / "shipped", shipped);
    if (!seconds)
        return;
    record_load_ms(state, *seconds);
}

// Lines per second by language and size, for the summary.
std::map<std::string, std::map<std::size_t, double>>& measured()
{
    static std::map<std::string, std::map<std::size_t, double>> results;
    return results;
}

void highlight_language(benchmark::State& state, highlight_samples::Sample sample)
{
    auto const line_count = static_cast<std::size_t>(state.range(0));
    auto const seconds = sample_seconds(state, sample, line_count, false);
    if (!seconds)
        return;
    double const lines_per_second = static_cast<double>(line_count * state.iterations()) / *seconds;
    state.counters["lines_per_second"] = lines_per_second;
    state.counters["goal_lines_per_second"] = goal_lines_per_second;
    state.counters["ratio_to_goal"] = lines_per_second / goal_lines_per_second;
    measured()[std::string(sample.language)][line_count] = lines_per_second;
}

constexpr std::size_t small_size = 2'000;
constexpr std::size_t large_size = 20'000;

bool register_languages()
{
    for (auto const& sample : highlight_samples::samples) {
        benchmark::RegisterBenchmark(("highlight/" + std::string(sample.language)).c_str(), highlight_language, sample)
            ->Arg(small_size)
            ->Arg(large_size)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    for (auto const& sample : highlight_samples::samples) {
        benchmark::RegisterBenchmark(("load/" + std::string(sample.language)).c_str(), load_language, sample)
            ->Arg(1)
            ->Arg(100)
            ->Arg(1'000)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    for (auto const& sample : highlight_samples::samples) {
        benchmark::RegisterBenchmark(
            ("load_cached/" + std::string(sample.language)).c_str(), load_language_cached, sample)
            ->Arg(1)
            ->Arg(100)
            ->Arg(1'000)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    for (auto const& sample : highlight_samples::samples) {
        benchmark::RegisterBenchmark(
            ("load_shipped/" + std::string(sample.language)).c_str(), load_language_shipped, sample)
            ->Arg(1)
            ->Arg(100)
            ->Arg(1'000)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    return true;
}
bool const languages_registered = register_languages();

// The languages measured so far, slowest first, with the growth of the time per line from the smaller size to the
// larger (1.00: linear in the file's length).
void summary(benchmark::State& state)
{
    for (auto _ : state) { }
    std::vector<std::pair<double, std::string>> rows;
    for (auto const& [language, sizes] : measured()) {
        double const slowest = std::min_element(sizes.begin(), sizes.end(), [](auto const& a, auto const& b) {
            return a.second < b.second;
        })->second;
        rows.emplace_back(slowest, language);
    }
    std::sort(rows.begin(), rows.end());
    std::printf("\n%-12s %14s %14s %8s %10s\n", "language", "lines/s 2k", "lines/s 20k", "growth", "of goal");
    for (auto const& [slowest, language] : rows) {
        auto const& sizes = measured()[language];
        double const small = sizes.count(small_size) != 0 ? sizes.at(small_size) : 0;
        double const large = sizes.count(large_size) != 0 ? sizes.at(large_size) : 0;
        std::printf("%-12s %14.0f %14.0f %8.2f %10.2f\n", language.c_str(), small, large,
            large > 0 ? small / large : 0.0, slowest / goal_lines_per_second);
    }
    std::printf("goal: %.0f lines/s per core\n\n", goal_lines_per_second);
}
BENCHMARK(summary)->Iterations(1);

// The ten sources one after another, each repeated to `lines_each` lines.
std::vector<std::string> every_sample(std::size_t lines_each)
{
    std::vector<std::string> lines;
    for (auto const& sample : highlight_samples::samples) {
        auto const sample_lines = make_lines(sample.text, lines_each);
        lines.insert(lines.end(), sample_lines.begin(), sample_lines.end());
    }
    return lines;
}

// Prints, for every shipped grammar, a digest of its tokens over the ten sources together: each token's range and
// scope path. Two builds of the highlighter that print the same digests tokenise every sample alike, so a change
// made for speed is checked by comparing this output before and after it (run with --benchmark_filter=token_digest).
// Prints the digest of every grammar's tokens of the samples from `set`, each line opened by `label`.
void print_token_digests(std::shared_ptr<SyntaxSet const> const& set, char const* label)
{
    auto const lines = every_sample(300);
    for (auto const& syntax : set->syntaxes()) {
        if (syntax.grammar_file.empty())
            continue;
        auto tokenizer = platform::highlight::LineTokenizer::create(set, syntax);
        if (tokenizer.is_error()) {
            std::printf("%s %-28s failed: %s\n", label, syntax.name.c_str(), tokenizer.error().message.c_str());
            continue;
        }
        std::uint64_t digest = 14695981039346656037ULL; // FNV-1a
        auto mix = [&](std::string_view bytes) {
            for (char const c : bytes)
                digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        };
        std::size_t token_count = 0;
        for (auto const& line : lines) {
            auto tokens = tokenizer.value().tokenize_line(line);
            if (tokens.is_error()) {
                mix("error");
                break;
            }
            for (auto const& token : tokens.value()) {
                mix(std::to_string(token.begin) + "-" + std::to_string(token.end) + ":");
                mix(token.scopes == nullptr ? std::string_view() : std::string_view(token.scopes->path()));
                mix("\n");
                ++token_count;
            }
            mix("\n");
        }
        std::printf("%s %-28s %016llx %zu tokens\n", label, syntax.name.c_str(),
            static_cast<unsigned long long>(digest), token_count);
    }
}

void token_digest(benchmark::State& state)
{
    for (auto _ : state)
        print_token_digests(syntax_set(), "digest");
}
BENCHMARK(token_digest)->Iterations(1)->Unit(benchmark::kSecond);

// The same digests from a set whose cache folder an earlier set filled over the same lines, and from a set whose empty
// cache folder starts from the patterns written ahead: each line as token_digest's, but for its opening word.
void token_digest_cached(benchmark::State& state)
{
    auto const folder = cache_folder() / "digests";
    for (auto _ : state) {
        print_token_digests(fresh_syntax_set(folder), "filling");
        print_token_digests(fresh_syntax_set(folder), "cached");
    }
}
BENCHMARK(token_digest_cached)->Iterations(1)->Unit(benchmark::kSecond);

void token_digest_shipped(benchmark::State& state)
{
    for (auto _ : state)
        print_token_digests(
            fresh_syntax_set(cache_folder() / "digests-shipped", HIGHLIGHT_SHIPPED_PATTERNS_DIR), "shipped");
}
BENCHMARK(token_digest_shipped)->Iterations(1)->Unit(benchmark::kSecond);

// Prints, for every shipped grammar and each built-in theme, a digest of the styled pieces over the ten sources
// together: each piece's length and style. Like the token digest, it is compared before and after a change to how
// themes are applied (run with --benchmark_filter=style_digest).
void style_digest(benchmark::State& state)
{
    auto const lines = every_sample(300);
    for (auto _ : state) {
        for (auto const& theme_name : platform::highlight::builtin_theme_names()) {
            auto const theme = std::make_shared<Theme const>(*platform::highlight::builtin_theme(theme_name));
            for (auto const& syntax : syntax_set()->syntaxes()) {
                if (syntax.grammar_file.empty())
                    continue;
                auto highlighter = HighlightLines::create(syntax_set(), syntax, theme);
                if (highlighter.is_error()) {
                    std::printf("styles %-28s failed: %s\n", syntax.name.c_str(), highlighter.error().message.c_str());
                    continue;
                }
                std::uint64_t digest = 14695981039346656037ULL; // FNV-1a
                auto mix = [&](std::uint64_t value) { digest = (digest ^ value) * 1099511628211ULL; };
                auto mix_color = [&](platform::highlight::Color const& color) {
                    mix((std::uint64_t { color.red } << 24) | (std::uint64_t { color.green } << 16)
                        | (std::uint64_t { color.blue } << 8) | color.alpha);
                };
                for (auto const& line : lines) {
                    auto pieces = highlighter.value().highlight_line(line);
                    if (pieces.is_error()) {
                        mix(~std::uint64_t { 0 });
                        break;
                    }
                    for (auto const& piece : pieces.value()) {
                        mix(piece.text.size());
                        mix_color(piece.style.foreground);
                        mix_color(piece.style.background);
                        auto const& font = piece.style.font_style;
                        mix((font.bold ? 1U : 0U) | (font.underline ? 2U : 0U) | (font.italic ? 4U : 0U));
                    }
                    mix(0);
                }
                std::printf("styles %-18s %-28s %016llx\n", theme_name.c_str(), syntax.name.c_str(),
                    static_cast<unsigned long long>(digest));
            }
        }
    }
}
BENCHMARK(style_digest)->Iterations(1)->Unit(benchmark::kSecond);

// One grammar, by name, over the ten sources one after another, each repeated to the benchmark's argument in lines
// (the mixed text `every_grammar` uses at 300), grammar loaded: for the grammars whose figure `every_grammar` prints
// only below the goal. Besides the throughput, `share_<source>` is the share of the time spent in each source's lines,
// which names the text of another language a grammar is slow on; the lines run in one sequence, so what a source
// leaves open carries into the next, as in `every_grammar`.
void mixed_samples(benchmark::State& state, char const* grammar)
{
    auto const* syntax = syntax_set()->find_by_name(grammar);
    if (syntax == nullptr || syntax->grammar_file.empty()) {
        state.SkipWithError("no such grammar");
        return;
    }
    auto const lines_each = static_cast<std::size_t>(state.range(0));
    auto const lines = every_sample(lines_each);
    auto const sample_count = std::size(highlight_samples::samples);
    // The untimed pass: loads the grammar into the set, whose rule table the timed highlighters take up again.
    if (highlight_seconds(syntax_set(), *syntax, lines) < 0) {
        state.SkipWithError("the highlighter failed");
        return;
    }
    std::vector<double> sample_seconds(sample_count, 0.0);
    double seconds = 0;
    for (auto _ : state) {
        auto highlighter = HighlightLines::create(syntax_set(), *syntax, theme());
        if (highlighter.is_error()) {
            state.SkipWithError("the highlighter failed");
            return;
        }
        std::size_t pieces = 0;
        for (std::size_t sample = 0; sample < sample_count; ++sample) {
            auto const started = std::chrono::steady_clock::now();
            for (std::size_t line = sample * lines_each; line < (sample + 1) * lines_each; ++line) {
                auto styled = highlighter.value().highlight_line(lines[line]);
                if (styled.is_error()) {
                    state.SkipWithError("the highlighter failed");
                    return;
                }
                pieces += styled.value().size();
            }
            double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            sample_seconds[sample] += elapsed;
            seconds += elapsed;
        }
        benchmark::DoNotOptimize(pieces);
    }
    double const lines_per_second = static_cast<double>(lines.size() * state.iterations()) / seconds;
    state.counters["lines_per_second"] = lines_per_second;
    state.counters["goal_lines_per_second"] = goal_lines_per_second;
    state.counters["ratio_to_goal"] = lines_per_second / goal_lines_per_second;
    for (std::size_t sample = 0; sample < sample_count; ++sample)
        state.counters["share_" + std::string(highlight_samples::samples[sample].language)]
            = sample_seconds[sample] / seconds;
}

// The grammars that share C++'s patterns, those of the JavaScript family, MDX (which embeds it), Less (whose rule
// stack grows deepest over text it does not expect), CSS and SCSS (case-insensitive names past ASCII) and COBOL
// (case-insensitive word lists throughout).
bool register_mixed_samples()
{
    for (auto const* grammar : { "C++", "Objective-C++", "D", "JavaScript", "TypeScript", "TSX", "JavaScript (Babel)",
             "TypeScript with Tags", "Angular TypeScript", "Glimmer JS", "Glimmer TS", "Marko", "Vue Vine", "MDX",
             "Less", "CSS", "SCSS", "COBOL" }) {
        benchmark::RegisterBenchmark(("mixed/" + std::string(grammar)).c_str(), mixed_samples, grammar)
            ->Arg(300)
            ->Arg(1'000)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    return true;
}
bool const mixed_samples_registered = register_mixed_samples();

// Every shipped grammar over the ten sources one after another (about 3,000 lines): a grammar meets text of other
// languages here, which exercises its rules without a matching construct to stop at. Each grammar is loaded from a
// syntax set of this benchmark's own, which has read no grammar before: its first line is timed as the load, then
// every line once, then every line three more times, the median timed as the throughput with the grammar loaded.
// Prints the grammars below the goal, slowest first, and the slowest loads with the total.
void every_grammar(benchmark::State& state)
{
    constexpr std::size_t timed_passes = 3;
    auto const lines = every_sample(300);
    std::vector<std::pair<double, std::string>> rates;
    std::vector<std::pair<double, std::string>> loads;
    for (auto _ : state) {
        rates.clear();
        loads.clear();
        auto const set = fresh_syntax_set();
        std::vector<std::string> const first_line(lines.begin(), lines.begin() + 1);
        for (auto const& syntax : set->syntaxes()) {
            if (syntax.grammar_file.empty())
                continue;
            double const load = highlight_seconds(set, syntax, first_line);
            // The first pass reaches the rules the first line did not; the next ones are timed, and their median
            // is the figure (one pass is about 60 ms of work, short enough for a busy machine to swing it).
            double const first_pass = load < 0 ? -1 : highlight_seconds(set, syntax, lines);
            std::array<double, timed_passes> passes {};
            double seconds = first_pass;
            for (std::size_t pass = 0; pass < passes.size() && seconds >= 0; ++pass)
                seconds = passes[pass] = highlight_seconds(set, syntax, lines);
            if (seconds >= 0) {
                std::sort(passes.begin(), passes.end());
                seconds = passes[passes.size() / 2];
            }
            if (seconds < 0) {
                std::printf("%s: the highlighter failed\n", syntax.name.c_str());
                continue;
            }
            loads.emplace_back(load, syntax.name);
            rates.emplace_back(static_cast<double>(lines.size()) / seconds, syntax.name);
        }
    }
    std::sort(rates.begin(), rates.end());
    auto const below_goal = std::count_if(
        rates.begin(), rates.end(), [](auto const& rate) { return rate.first < goal_lines_per_second; });
    // Those below the goal, and at least the ten slowest, so the margin of the grammars just above it shows too.
    constexpr std::size_t slowest_rates = 10;
    std::printf("\n%zu grammars, loaded, %zu below %.0f lines/s; the slowest first:\n", rates.size(),
        static_cast<std::size_t>(below_goal), goal_lines_per_second);
    for (std::size_t i = 0; i < std::min(rates.size(), std::max(slowest_rates, static_cast<std::size_t>(below_goal)));
         ++i)
        std::printf("  %-28s %10.0f lines/s  %.2f of the goal\n", rates[i].second.c_str(), rates[i].first,
            rates[i].first / goal_lines_per_second);

    std::sort(loads.rbegin(), loads.rend());
    double total_load = 0;
    for (auto const& load : loads)
        total_load += load.first;
    constexpr std::size_t slowest_loads = 20;
    std::printf("\nloads (highlighter and first line, grammar not read before), slowest first; goal %.1f ms:\n",
        goal_load_seconds * 1'000);
    for (std::size_t i = 0; i < std::min(slowest_loads, loads.size()); ++i)
        std::printf("  %-28s %8.2f ms  %.2f of the goal\n", loads[i].second.c_str(), loads[i].first * 1'000,
            loads[i].first / goal_load_seconds);
    std::printf("  every grammar together      %8.1f ms\n", total_load * 1'000);
    state.counters["grammars"] = static_cast<double>(rates.size());
    state.counters["below_goal"] = static_cast<double>(below_goal);
    state.counters["total_load_ms"] = total_load * 1'000;
}
BENCHMARK(every_grammar)->Iterations(1)->Unit(benchmark::kSecond);

// The load of one grammar as `every_grammar` times it (a highlighter and the first line of the ten sources, from a
// syntax set that has not read the grammar, made outside the time), for the grammars that load slowest.
void load_grammar(benchmark::State& state, std::string_view name)
{
    auto const* syntax = syntax_set()->find_by_name(name);
    if (syntax == nullptr) {
        state.SkipWithError("no such grammar");
        return;
    }
    std::vector<std::string> const first_line { every_sample(1).front() };
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto const set = fresh_syntax_set();
        state.ResumeTiming();
        double const elapsed = highlight_seconds(set, *syntax, first_line);
        if (elapsed < 0) {
            state.SkipWithError("the highlighter failed");
            return;
        }
        seconds += elapsed;
    }
    double const load_ms = seconds * 1'000 / static_cast<double>(state.iterations());
    state.counters["load_ms"] = load_ms;
    state.counters["goal_ms"] = goal_load_seconds * 1'000;
    state.counters["ratio_to_goal"] = load_ms / (goal_load_seconds * 1'000);
}
BENCHMARK_CAPTURE(load_grammar, Emacs Lisp, "Emacs Lisp")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(load_grammar, Wolfram, "Wolfram")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(load_grammar, C++, "C++")->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace
