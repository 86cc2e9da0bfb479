#pragma once

#include "first_bytes.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

/// The literal words one of which every match of a pattern begins with, for patterns that are (after zero-width
/// assertions) an alternation of words: `(?i)(?<![-\w])(?:above|absolute|...)(?![-\w])`. Only the literal start of
/// each alternative is kept (`rgba?` gives "rgb", `at\s+end` gives "at"). With `fold`, ASCII letters match either
/// case.
struct LeadingWords {
    bool fold = false;
    std::vector<std::string> words;
};

/// The leading words of `source`, or nothing when the pattern is not of that shape or the reading cannot be sure: an
/// empty or non-ASCII word, a top-level alternative outside the group, a group that may be skipped, \K, \G, extended
/// mode or any inline option other than case-insensitivity.
std::optional<LeadingWords> leading_words(std::string_view source);

/// Finds where one of a set of leading words begins, a first-byte scan followed by a check of the words at each
/// candidate.
class WordStarts {
public:
    explicit WordStarts(LeadingWords const& words);

    /// The first position from `from` up to `last` (both included) where a word begins, or where a byte above 0x7F
    /// stands (text the ASCII comparison here cannot judge: the caller searches from there); npos when there is none.
    std::size_t find(std::string_view text, std::size_t from, std::size_t last) const;

private:
    bool begins_at(std::string_view text, std::size_t position) const;

    bool m_fold = false;
    std::array<std::vector<std::string>, 128> m_by_first {}; // the words by their first byte, folded to lower case
};

} // namespace platform::highlight::detail
