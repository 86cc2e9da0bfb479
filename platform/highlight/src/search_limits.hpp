#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>

namespace platform::highlight::detail {

/// How much PCRE2 may backtrack from one position a search tries (its match limit; a hundredth of the library's
/// default). The limit counts anew at each position, and a pattern of nested repeats that may match empty text
/// (`((|)*|)*`, several in a row) costs more per step the deeper it nests: below the default such a search ran for
/// seconds per position. Every shipped grammar tokenises its sample sources alike under this limit.
inline constexpr std::uint32_t search_match_limit = 100'000;

/// How deeply the interpreter's backtracking points may nest, and how much memory they may hold (KiB): a repeat
/// takes one point per repetition, so these bound the text a single repeat may span (a string of thousands of
/// characters stays within them). The machine code has its own stack, of fixed size, instead.
inline constexpr std::uint32_t search_depth_limit = 50'000;
inline constexpr std::uint32_t search_heap_limit_kib = 32 * 1024;

/// A match context holding those limits, or null when out of memory.
inline pcre2_match_context* bounded_match_context()
{
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (context != nullptr) {
        pcre2_set_match_limit(context, search_match_limit);
        pcre2_set_depth_limit(context, search_depth_limit);
        pcre2_set_heap_limit(context, search_heap_limit_kib);
    }
    return context;
}

/// Whether a search's result tells that it backtracked past the match limit from some position: the pattern then
/// gives no match in that text (what it would find is not worth the time), rather than another engine trying it.
inline bool reached_match_limit(int found)
{
    return found == PCRE2_ERROR_MATCHLIMIT;
}

} // namespace platform::highlight::detail
