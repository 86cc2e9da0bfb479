// Writes, for the named built-in syntaxes, what the highlighter works out of their grammars' patterns from the text
// alone (what each requires of a match, its translations for PCRE2 and their compiled code, its spelling for
// Oniguruma), and each grammar read in compact form, into a folder, as a syntax set's cache folder holds them, by
// compiling each whole grammar: the build installs the folder beside the grammars, and a set starts from it where its
// own cache folder holds nothing yet, so that a language's first use costs about what a later one does.
//
// Usage: write_pattern_caches <grammar folder> <output folder> <syntax name>...
#include <platform/highlight/syntax_set.hpp>

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <grammar folder> <output folder> <syntax name>...\n", argv[0]);
        return 2;
    }
    std::filesystem::path const output = argv[2];
    std::error_code error;
    std::filesystem::remove_all(output, error);
    std::filesystem::create_directories(output, error);
    if (error) {
        std::fprintf(stderr, "fail to create %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    auto const set = platform::highlight::SyntaxSet::load_defaults(argv[1], output);
    int failed = 0;
    for (int index = 3; index < argc; ++index) {
        auto const* syntax = set->find_by_name(argv[index]);
        if (syntax == nullptr || syntax->grammar_file.empty()) {
            std::fprintf(stderr, "fail to find the syntax %s\n", argv[index]);
            failed = 1;
            continue;
        }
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
