#pragma once

#include "first_bytes.hpp"
#include "text_facts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

/// The literal words one of which every match of a pattern begins with, for patterns that are (after zero-width
/// assertions) an alternation of words: `(?i)(?<![-\w])(?:above|absolute|...)(?![-\w])`. Only the literal ASCII start
/// of each alternative is kept (`rgba?` gives "rgb", `at\s+end` gives "at", `new-∀/c` "new-"); an alternative that
/// opens with a class of ASCII characters gives each of them (`[-+]=` gives "-" and "+"), and one that opens with a
/// character above 0x7F gives none (the word check reports every such byte). With `fold`, ASCII letters match either
/// case.
struct LeadingWords {
    bool fold = false;
    std::vector<std::string> words;
    /// ASCII bytes that no match follows, from what is asserted before the group: `\b` before words that begin with
    /// a word character, a negative look-behind of one character (`(?<![-\w])` gives `-`, letters, digits and `_`).
    ByteSet not_after;
    /// The words that are each a whole alternative and begin no other (`select` in `(select|from)\b`), and ASCII bytes
    /// that cannot follow them, from what is asserted after the group: `\b` after words that end with a word
    /// character, a negative look-ahead of one character.
    std::vector<std::string> whole;
    ByteSet not_before;
};

/// The ASCII bytes of a word: letters, digits and `_`.
ByteSet ascii_word_bytes();

/// The leading words of `source`, or nothing when the pattern is not of that shape or the reading cannot be sure: an
/// alternative without a literal start, a character above 0x7F under case-insensitivity, a top-level alternative
/// outside the group, a group that may be skipped, \K, \G, extended mode or any inline option other than
/// case-insensitivity.
std::optional<LeadingWords> leading_words(std::string_view source);

/// `source` with its look-behinds that stand outside every group left out, when it has some: it matches wherever
/// `source` matches and maybe elsewhere, so where a match of `source` may begin can be found with it (on another
/// engine, where a look-behind of varying length cannot be written) and each such place tried with `source`. Nothing
/// when it has none, when one is repeated, when nothing else is left, or when the pattern has what ties a match to
/// what the look-behinds read or to where a search starts: back-references, calls, \G, \K, conditionals, comments and
/// extended mode.
std::optional<std::string> without_look_behinds(std::string_view source);

/// Finds where one of a set of leading words begins (a literal-prefix prefilter), a first-byte scan followed by a
/// walk down a tree of the words' bytes (a trie, built lazily) at each candidate: a position is ruled out at its first
/// byte no word continues with, however many words there are. The tree grows as text walks it: a node's edges are built
/// when a walk first goes on from it, as most lines reach few of a long list's words. Not thread-safe, as a walk may
/// build nodes.
class WordStarts {
public:
    explicit WordStarts(LeadingWords words);

    /// The first position from `from` up to `last` (both included) where a word begins, or where a byte above 0x7F
    /// stands (text the ASCII comparison here cannot judge: the caller searches from there); npos when there is none.
    /// `facts`, when not null, are those of `text`: words that begin with a letter, digit or `_` and follow none are
    /// then looked for only where the text's words begin.
    std::size_t find(std::string_view text, std::size_t from, std::size_t last, TextFacts* facts = nullptr) const;

private:
    // The words sharing a start: whether one of them ends here, and the bytes that continue the others.
    struct Node {
        std::uint32_t first_edge = 0;
        std::uint32_t edge_count = 0;
        // Until the edges are built, the words that go on from here (`m_sorted[words_begin, words_end)`), which share
        // their first `depth` bytes.
        std::uint32_t words_begin = 0;
        std::uint32_t words_end = 0;
        std::uint32_t depth = 0;
        bool built = false;
        bool ends_word = false;
        bool ends_whole_word = false; // which `m_not_before` may not follow
    };
    struct Edge {
        char byte;
        std::uint32_t node;
    };
    // In `m_after_first`, a first byte whose words are yet to be sorted and put in the tree.
    static constexpr std::uint32_t unsorted = ~std::uint32_t { 0 };

    // A node for the sorted words `m_sorted[begin, end)` past their first `depth` bytes, which they share; the whole
    // words among those that begin with `first` are `m_sorted_whole[m_whole_of[first]]`.
    std::uint32_t add_node(std::uint32_t begin, std::uint32_t end, std::uint32_t depth, unsigned char first) const;
    // Sorts the words that begin with `first` (folded to lower case) and makes the node past that byte, which
    // `m_after_first` then holds.
    std::uint32_t add_branch(unsigned char first) const;
    // Builds the edges of node `index`, whose words begin with `first`.
    void build_edges(std::uint32_t index, unsigned char first) const;
    bool begins_at(std::string_view text, std::size_t position) const;
    // Whether a word may begin at `position`, which holds an ASCII byte.
    bool may_begin_at(std::string_view text, std::size_t position) const;

    bool m_fold = false;
    ByteSet m_not_after;
    ByteSet m_not_before;
    // The first node is the words' empty start, unused: 0 stands for no node.
    mutable std::vector<Node> m_nodes;
    mutable std::vector<Edge> m_edges; // each node's in increasing order of byte
    // The node past each first byte, 0 or `unsorted`.
    mutable std::array<std::uint32_t, 128> m_after_first {};
    // The words and the whole words (folded to lower case with `m_fold`) in order of their first byte, and views of
    // those of each first byte sorted, each once, as a walk first reaches that byte.
    std::vector<std::string> m_words;
    std::vector<std::string> m_whole;
    mutable std::vector<std::string_view> m_sorted;
    mutable std::vector<std::string_view> m_sorted_whole;
    mutable std::array<std::pair<std::uint32_t, std::uint32_t>, 128> m_whole_of {};
    // Whether every word begins with an ASCII letter, digit or `_` and none follows one: words then begin only where
    // the text's words do (see TextFacts::word_starts).
    bool m_at_word_starts_only = false;
};

} // namespace platform::highlight::detail
