#pragma once

#include "first_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

/// A set of bytes folded onto 128 bits (a byte-presence bitmap, a Bloom filter with one hash), every byte above 0x7F
/// onto the bit of 0x7F (which text seldom holds, and a
/// case-insensitive letter stands for every byte above 0x7F): two sets with no bit in common have no byte in common.
/// A whole text's bytes are tested against such a set in a few instructions.
class FoldedBytes {
public:
    FoldedBytes() = default;
    explicit FoldedBytes(ByteSet const& bytes);
    void add(unsigned char byte)
    {
        auto const bit = std::min<unsigned>(byte, 0x7F);
        m_bits[bit >> 6] |= std::uint64_t(1) << (bit & 63);
    }
    bool meets(FoldedBytes const& other) const
    {
        return ((m_bits[0] & other.m_bits[0]) | (m_bits[1] & other.m_bits[1])) != 0;
    }
    int count() const;
    bool empty() const { return (m_bits[0] | m_bits[1]) == 0; }
    bool operator==(FoldedBytes const&) const = default;

private:
    std::array<std::uint64_t, 2> m_bits {};
};

/// What a text must hold anywhere for a pattern to match in it (a whole-text prefilter): a byte of each of two sets
/// (an empty set requires nothing). A weaker form of the requirements a search checks from its start, tested for a
/// whole text at once.
struct TextRequirement {
    FoldedBytes first;
    FoldedBytes second;

    bool allows(FoldedBytes const& text) const
    {
        return (first.empty() || first.meets(text)) && (second.empty() || second.meets(text));
    }
};

/// Whether every byte of `text` is below 0x80: every character is ASCII.
bool holds_only_ascii(std::string_view text);

/// What one text holds, worked out once for every pattern that searches it: the bytes it holds from a start on, where
/// words begin, and whether it holds a character that folds into several. A grammar's patterns share
/// one (see Regex::share_text_facts) and ask it what they require of a match rather than each reading the text again;
/// on a line, dozens of patterns ask.
class TextFacts {
public:
    /// Makes these the facts of `text`, named by `generation` as in Regex::search, unless they already are; nothing
    /// is described for generation 0 (no name) or a text too long for the positions kept. Tells whether these are
    /// now the facts of `text`.
    bool describe(std::string_view text, std::uint64_t generation)
    {
        if (generation == m_generation && describes(text))
            return true;
        describe_anew(text, generation);
        return m_generation != 0;
    }

    /// Whether these are the facts of `text` (the same bytes in the same place).
    bool describes(std::string_view text) const
    {
        return m_generation != 0 && text.data() == m_text.data() && text.size() == m_text.size();
    }

    /// Whether `byte` occurs at or after `start`: one look-up, for any start.
    bool holds(unsigned char byte, std::size_t start) { return last_positions()[byte] > start; }

    /// One past where each byte value last occurs, by value; 0 where it does not occur.
    std::array<std::uint32_t, 256> const& last_ends() { return last_positions(); }

    /// Whether `part` may occur at or after `start`: false when one of its bytes does not occur there (exact for a
    /// part of one byte).
    bool may_hold(std::string_view part, std::size_t start)
    {
        return std::all_of(
            part.begin(), part.end(), [&](char byte) { return holds(static_cast<unsigned char>(byte), start); });
    }

    /// Every byte of the text, folded.
    FoldedBytes const& bytes()
    {
        if (!m_bytes_known)
            find_bytes();
        return m_bytes;
    }

    /// Whether the text holds a character that folds into several (see holds_multi_character_fold).
    bool holds_multi_character_fold();
    /// Whether every character of the text is ASCII (see holds_only_ascii).
    bool holds_only_ascii();

    /// In order, the positions where an ASCII letter, digit or `_` follows a byte that is none of those (or opens the
    /// text), and every position of a byte above 0x7F.
    std::vector<std::uint32_t> const& word_starts();

private:
    void describe_anew(std::string_view text, std::uint64_t generation);
    // One past where each byte value last occurs in the text; 0 where it does not.
    std::array<std::uint32_t, 256> const& last_positions()
    {
        if (!m_last_positions_known)
            find_last_positions();
        return m_last_positions;
    }
    void find_last_positions();
    void find_bytes();

    std::uint64_t m_generation = 0;
    std::string_view m_text;
    enum class Answer : std::uint8_t { no, yes, not_asked };
    Answer m_multi_character_fold = Answer::not_asked;
    Answer m_only_ascii = Answer::not_asked;
    bool m_word_starts_known = false;
    std::vector<std::uint32_t> m_word_starts;
    bool m_last_positions_known = false;
    bool m_bytes_known = false;
    FoldedBytes m_bytes;
    std::array<std::uint32_t, 256> m_last_positions {};
};

} // namespace platform::highlight::detail
