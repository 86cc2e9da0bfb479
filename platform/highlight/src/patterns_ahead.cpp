#include "patterns_ahead.hpp"

#include "pattern_cache.hpp"
#include "platform/highlight/syntax_set.hpp"
#include "platform/highlight/tokenizer.hpp"

#include <platform/base/file.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

namespace platform::highlight::detail {
namespace {

    // How many first uses of a sample the patterns written as compiled for the machine code at once must agree on.
    constexpr int sample_uses = 3;

    // Tokenises each line of `text` with the syntax `name` of `set`, as a first use of it would; the tokenizer gives
    // its rules back to the set, which then keeps what the use worked out.
    Result<bool> tokenize(std::shared_ptr<SyntaxSet const> const& set, std::string const& name, std::string_view text)
    {
        auto const* syntax = set->find_by_name(name);
        if (syntax == nullptr)
            return Error { "no syntax named " + name };
        auto tokenizer = LineTokenizer::create(set, *syntax);
        if (tokenizer.is_error())
            return tokenizer.release_error();
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find('\n', start);
            end = end == std::string_view::npos ? text.size() : end + 1;
            auto tokens = tokenizer.value().tokenize_line(text.substr(start, end - start));
            if (tokens.is_error())
                return tokens.release_error();
            start = end;
        }
        return true;
    }

    // The patterns that went on to the machine code in each of `sample_uses` first uses of the syntax `name` over
    // `sample`, each from a set with a cache folder of its own under `scratch`, for a grammar whose file has
    // `grammar_digest` and whose patterns are kept in `file`.
    Result<std::vector<std::string>> machine_code_of_sample(std::filesystem::path const& grammars,
        std::string const& name, std::string_view sample, std::filesystem::path const& scratch, std::string const& file,
        std::uint64_t grammar_digest)
    {
        std::optional<std::vector<std::string>> agreed;
        for (int use = 0; use < sample_uses; ++use) {
            auto const folder = scratch / std::to_string(use);
            if (auto used = tokenize(SyntaxSet::load_defaults(grammars, folder), name, sample); used.is_error())
                return used.release_error();
            auto const noted = PatternCache::open(folder / file, grammar_digest)->machine_code_patterns();
            if (!agreed) {
                agreed = noted;
                continue;
            }
            std::vector<std::string> both;
            std::set_intersection(agreed->begin(), agreed->end(), noted.begin(), noted.end(), std::back_inserter(both));
            agreed = std::move(both);
        }
        return std::move(*agreed);
    }

} // namespace

Result<std::size_t> write_patterns_ahead(std::filesystem::path const& grammars, std::string const& name,
    std::optional<std::string_view> sample, std::filesystem::path const& output, std::filesystem::path const& scratch)
{
    auto fail = [&](std::string const& why) { return Error { "fail to write the patterns of " + name + ": " + why }; };
    auto const set = SyntaxSet::load_defaults(grammars, output);
    auto const* syntax = set->find_by_name(name);
    if (syntax == nullptr || syntax->grammar_file.empty())
        return fail("no such syntax with a grammar");
    auto const file = syntax->grammar_file + ".patterns";
    // A pattern the engine rejects leaves what the others work out kept: the file is written as the set gives the
    // compiled grammar back.
    auto const compiled = set->compile_whole_grammar(*syntax);
    if (!std::filesystem::exists(output / file))
        return fail(compiled.is_error() ? compiled.error().message : "nothing written");
    auto const grammar = platform::base::read_file(grammars / (syntax->grammar_file + ".json"));
    if (grammar.is_error())
        return fail(grammar.error().reason());
    auto const digest = PatternCache::digest(grammar.value());
    // Its compiles on Oniguruma are no first use's.
    if (!sample) {
        auto const cache = PatternCache::open(output / file, digest);
        cache->forget_first_uses();
        if (auto written = cache->write(true); written.is_error())
            return fail(written.error().message);
        return 0;
    }
    auto noted = machine_code_of_sample(grammars, name, *sample, scratch, file, digest);
    if (noted.is_error()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
        return fail(noted.error().message);
    }
    // Added to the whole grammar's, which was worked out as if none went to the machine code at once: each pattern
    // then has all a first use may ask of it. Its compiles on Oniguruma are no first use's.
    {
        auto const cache = PatternCache::open(output / file, digest);
        for (auto const& pattern : noted.value())
            cache->note_machine_code(pattern);
        cache->forget_first_uses();
        if (auto written = cache->write(true); written.is_error())
            return fail(written.error().message);
    }
    // What a first use from those compiles on Oniguruma and for the machine code at once, in its order, for the next
    // first uses to compile ahead.
    auto const first_use = scratch / "first use";
    auto used = tokenize(SyntaxSet::load_defaults(grammars, first_use, output), name, *sample);
    auto const compiles = PatternCache::open(first_use / file, digest)->first_uses();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (used.is_error())
        return fail(used.error().message);
    auto const cache = PatternCache::open(output / file, digest);
    for (auto const& [pattern, machine_code, ascii] : compiles) {
        if (machine_code)
            cache->note_machine_code_use(pattern);
        else
            cache->note_oniguruma_compile(pattern, ascii);
    }
    if (auto written = cache->write(true); written.is_error())
        return fail(written.error().message);
    return noted.value().size();
}

} // namespace platform::highlight::detail
