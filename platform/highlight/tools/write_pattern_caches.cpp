// Writes, for the named built-in syntaxes, the patterns written ahead (see patterns_ahead.hpp) into a folder, as a
// syntax set's cache folder holds them, by compiling each whole grammar: the build installs the folder beside the
// grammars, and a set starts from it where its own cache folder holds nothing yet, so that a language's first use
// costs about what a later one does. Where the sample folder holds ordinary code of a syntax (`<grammar file>.txt`),
// its first uses over that code also tell which patterns a first use compiles for PCRE2's machine code at once.
//
// Usage: write_pattern_caches <grammar folder> <sample folder> <output folder> <syntax name>...
#include "patterns_ahead.hpp"

#include <platform/base/file.hpp>
#include <platform/highlight/syntax_set.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <grammar folder> <sample folder> <output folder> <syntax name>...\n", argv[0]);
        return 2;
    }
    std::filesystem::path const grammars = argv[1];
    std::filesystem::path const samples = argv[2];
    std::filesystem::path const output = argv[3];
    std::error_code error;
    std::filesystem::remove_all(output, error);
    std::filesystem::create_directories(output, error);
    if (error) {
        std::fprintf(stderr, "fail to create %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    auto const set = platform::highlight::SyntaxSet::load_defaults(grammars);
    int failed = 0;
    for (int index = 4; index < argc; ++index) {
        std::string const name = argv[index];
        auto const* syntax = set->find_by_name(name);
        if (syntax == nullptr || syntax->grammar_file.empty()) {
            std::fprintf(stderr, "fail to find the syntax %s\n", name.c_str());
            failed = 1;
            continue;
        }
        std::optional<std::string> sample;
        auto const sample_path = samples / (syntax->grammar_file + ".txt");
        if (std::filesystem::exists(sample_path)) {
            auto read = platform::base::read_file(sample_path);
            if (read.is_error()) {
                std::fprintf(
                    stderr, "fail to read the sample %s: %s\n", sample_path.c_str(), read.error().reason().c_str());
                failed = 1;
                continue;
            }
            sample = read.release_value();
        }
        auto written
            = platform::highlight::detail::write_patterns_ahead(grammars, name, sample, output, output / ".samples");
        if (written.is_error()) {
            std::fprintf(stderr, "%s\n", written.error().message.c_str());
            failed = 1;
        } else if (sample) {
            std::printf("%s: %zu patterns compiled for the machine code at once\n", name.c_str(), written.value());
        }
    }
    return failed;
}
