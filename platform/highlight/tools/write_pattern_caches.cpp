// Writes, for the named built-in syntaxes, what the highlighter works out of their grammars' patterns from the text
// alone (what each requires of a match, its translations for PCRE2 and their compiled code, its spelling for
// Oniguruma), and each grammar read in compact form, into a folder, as a syntax set's cache folder holds them, by
// compiling each whole grammar: the build installs the folder beside the grammars, and a set starts from it where its
// own cache folder holds nothing yet, so that a language's first use costs about what a later one does.
//
// Before the whole grammar, the tool highlights a sample of ordinary code of the syntax, when the sample folder has one
// (`<grammar file>.txt`), as a first use would: the patterns whose first searches there repay PCRE2's machine code at
// once are kept as such, so that a first use compiles them for it when it first searches them, as a later use of the
// syntax does, rather than after searching with them on Oniguruma. That decides only which engine searches a pattern
// first, never what it matches.
//
// Usage: write_pattern_caches <grammar folder> <sample folder> <output folder> <syntax name>...
#include <platform/highlight/syntax_set.hpp>
#include <platform/highlight/tokenizer.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

namespace {

// Tokenises each line of the file `sample` with `syntax` of `set`, as a first use of the syntax would; the tokenizer
// gives its rules back to the set, which then keeps what the use worked out. False, with why on stderr, when the
// sample cannot be read or tokenised.
bool tokenize_sample(std::shared_ptr<platform::highlight::SyntaxSet const> const& set,
    platform::highlight::SyntaxDefinition const& syntax, std::filesystem::path const& sample)
{
    std::ifstream in(sample, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "fail to read the sample %s\n", sample.c_str());
        return false;
    }
    auto tokenizer = platform::highlight::LineTokenizer::create(set, syntax);
    if (tokenizer.is_error()) {
        std::fprintf(stderr, "fail to tokenise %s: %s\n", sample.c_str(), tokenizer.error().message.c_str());
        return false;
    }
    std::string const content = text.str();
    for (std::size_t start = 0; start < content.size();) {
        auto end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        auto tokens = tokenizer.value().tokenize_line(std::string_view(content).substr(start, end - start));
        if (tokens.is_error()) {
            std::fprintf(stderr, "fail to tokenise %s: %s\n", sample.c_str(), tokens.error().message.c_str());
            return false;
        }
        start = end;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <grammar folder> <sample folder> <output folder> <syntax name>...\n", argv[0]);
        return 2;
    }
    std::filesystem::path const samples = argv[2];
    std::filesystem::path const output = argv[3];
    std::error_code error;
    std::filesystem::remove_all(output, error);
    std::filesystem::create_directories(output, error);
    if (error) {
        std::fprintf(stderr, "fail to create %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    auto const set = platform::highlight::SyntaxSet::load_defaults(argv[1], output);
    int failed = 0;
    for (int index = 4; index < argc; ++index) {
        auto const* syntax = set->find_by_name(argv[index]);
        if (syntax == nullptr || syntax->grammar_file.empty()) {
            std::fprintf(stderr, "fail to find the syntax %s\n", argv[index]);
            failed = 1;
            continue;
        }
        auto const sample = samples / (syntax->grammar_file + ".txt");
        if (std::filesystem::exists(sample) && !tokenize_sample(set, *syntax, sample))
            failed = 1;
        // A pattern the engine rejects leaves what the others work out kept: the file is written as the set gives
        // the compiled grammar back.
        auto compiled = set->compile_whole_grammar(*syntax);
        if (compiled.is_error())
            std::fprintf(stderr, "%s: %s\n", argv[index], compiled.error().message.c_str());
        if (!std::filesystem::exists(output / (syntax->grammar_file + ".patterns"))) {
            std::fprintf(stderr, "fail to write the patterns of %s\n", argv[index]);
            failed = 1;
        }
    }
    return failed;
}
