#pragma once

// The sizes a benchmark runs at, taken from its command line: every argument that is a positive whole number is a
// size, the others (and the program's name, first) are left for the benchmark library.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace bench {

struct Arguments {
    std::vector<std::int64_t> sizes;
    std::vector<char*> rest;
};

// `defaults` when the command line names no size.
inline Arguments split_sizes(int argc, char** argv, std::initializer_list<std::int64_t> defaults)
{
    Arguments arguments;
    arguments.rest.push_back(argv[0]);
    for (int index = 1; index < argc; ++index) {
        char* end = nullptr;
        auto const size = std::strtoll(argv[index], &end, 10);
        if (end != argv[index] && *end == '\0' && size > 0)
            arguments.sizes.push_back(size);
        else
            arguments.rest.push_back(argv[index]);
    }
    if (arguments.sizes.empty())
        arguments.sizes = defaults;
    return arguments;
}

} // namespace bench
