#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::highlight::detail {

/// The options every translated pattern is compiled with. PCRE2's own skipping of positions where no match can
/// begin is off: the highlighter skips them itself (see Regex::search_start), and the machine code's skipping
/// misses matches of some patterns (`(?:.|)b*(?=\()` finds none in "(", where the interpreter finds the empty one).
inline constexpr std::uint32_t compile_options
    = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_USE_OFFSET_LIMIT | PCRE2_NO_START_OPTIMIZE;

/// How much PCRE2 may backtrack from one position a search tries (its match limit; the library's default is five
/// hundred times more). The limit counts anew at each position, and a pattern of nested repeats that may match empty
/// text (`((|)*|)*`, several in a row) or of many groups costs more per step the deeper it nests and the more groups
/// it has: under the default such a search ran for seconds per position. Every shipped grammar tokenises its sample
/// sources alike under this limit.
inline constexpr std::uint32_t search_match_limit = 20'000;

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

/// Whether PCRE2's machine code counts, against the match limit, the backtracking a search with `translated` (a
/// pattern in PCRE2's syntax) can do from one position. It does not count trying the alternatives of a capturing
/// group: `(a|)` twenty times before a digit ran for seconds on a line of `a`s where the interpreter stopped at the
/// limit in a moment. Such a pattern is taken to be at risk when its alternations could combine in more ways than
/// `machine_code_alternation_ways` between two counted steps (a repeat counts each time round; an atomic group, a
/// look-around or a possessive repeat is not backtracked into). The shipped grammars hold a few dozen such patterns,
/// most of them long ones of the C++ grammar.
bool machine_code_counts(std::string_view translated);

/// How many ways a pattern's alternations may combine before their steps are made to count (see bounded_pattern).
inline constexpr std::uint64_t machine_code_alternation_ways = 100'000;

/// `translated` as it is to be compiled for its searches to stay bounded and right: where the machine code would not
/// count its backtracking, with an empty optional group (`(?:)?+`, which matches nothing and captures nothing, but is a
/// step the match limit counts) at the start of each branch of its capturing groups of several branches, possessive
/// so that it is never backtracked into (a plain `(?:)?` gives up its empty match on a failure and tries the rest of
/// the branch again at the same place, which doubled a failing search's work at each one the search passed); and with
/// each capturing group repeated possessively by `*+` inside a group of its own (`(?:(x))*+`), as the machine code
/// leaves a span in such a group from a failed attempt at an earlier position (`((?!]))(\()|(.)*+x` in "d(" gave
/// the third group the span of the "(" the second group matched).
std::string bounded_pattern(std::string_view translated);

/// `translated` compiled by PCRE2 (not to machine code) as bounded_pattern spells it, with the options above and line
/// feeds alone ending lines, or null when PCRE2 rejects it or is out of memory.
pcre2_code* compile_bounded(std::string_view translated);

/// Whether a search's result tells that it backtracked past the match limit from some position: the pattern then
/// gives no match in that text (what it would find is not worth the time), rather than another engine trying it.
inline bool reached_match_limit(int found)
{
    return found == PCRE2_ERROR_MATCHLIMIT;
}

} // namespace platform::highlight::detail
