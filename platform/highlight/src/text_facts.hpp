#pragma once

#include "first_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

/// What one text holds, worked out once for every pattern that searches it: the bytes it holds from a start on, where
/// words begin, and whether it holds a character that folds into several. A grammar's patterns share
/// one (see Regex::share_text_facts) and ask it what they require of a match rather than each reading the text again;
/// on a line, dozens of patterns ask.
class TextFacts {
public:
    /// Makes these the facts of `text`, named by `generation` as in Regex::search, unless they already are; nothing
    /// is described for generation 0 (no name) or a text too long for the positions kept.
    void describe(std::string_view text, std::uint64_t generation)
    {
        if (generation != m_generation || !describes(text))
            describe_anew(text, generation);
    }

    /// Whether these are the facts of `text` (the same bytes in the same place).
    bool describes(std::string_view text) const
    {
        return m_generation != 0 && text.data() == m_text.data() && text.size() == m_text.size();
    }

    /// Whether one of `bytes` occurs at or after `start`. The bytes from the last start asked are kept: a scan asks
    /// every pattern it tries from one position.
    bool holds_one_of(ByteSet const& bytes, std::size_t start);

    /// Whether `byte` occurs at or after `start`: one look-up, for any start.
    bool holds(unsigned char byte, std::size_t start) { return last_positions()[byte] > start; }

    /// Whether `part` may occur at or after `start`: false when one of its bytes does not occur there (exact for a
    /// part of one byte).
    bool may_hold(std::string_view part, std::size_t start)
    {
        return std::all_of(
            part.begin(), part.end(), [&](char byte) { return holds(static_cast<unsigned char>(byte), start); });
    }

    /// Whether the text holds a character that folds into several (see holds_multi_character_fold).
    bool holds_multi_character_fold();

    /// In order, the positions where an ASCII letter, digit or `_` follows a byte that is none of those (or opens the
    /// text), and every position of a byte above 0x7F.
    std::vector<std::uint32_t> const& word_starts();

private:
    void describe_anew(std::string_view text, std::uint64_t generation);
    // The bytes of the text from `start` on.
    ByteSet const& rest_from(std::size_t start);
    // One past where each byte value last occurs in the text; 0 where it does not.
    std::array<std::uint32_t, 256> const& last_positions()
    {
        if (!m_last_positions_known)
            find_last_positions();
        return m_last_positions;
    }
    void find_last_positions();

    std::uint64_t m_generation = 0;
    std::string_view m_text;
    static constexpr std::size_t no_rest = static_cast<std::size_t>(-1);
    ByteSet m_rest; // the bytes of the text from `m_rest_start` on; `no_rest`: not found yet
    std::size_t m_rest_start = no_rest;
    enum class Answer : std::uint8_t { no, yes, not_asked };
    Answer m_multi_character_fold = Answer::not_asked;
    bool m_word_starts_known = false;
    std::vector<std::uint32_t> m_word_starts;
    bool m_last_positions_known = false;
    std::array<std::uint32_t, 256> m_last_positions {};
};

} // namespace platform::highlight::detail
