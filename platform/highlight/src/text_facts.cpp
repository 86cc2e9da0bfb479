/*
 * Works out facts about one text on demand. describe_anew only records the text and forgets the
 * earlier answers; each fact is then computed from the whole text at the first question about it
 * and kept until another text is described. The text is held as a view, so its bytes must stay in
 * place and unchanged while questions are asked.
 */
#include "text_facts.hpp"

#include "leading_words.hpp"
#include "pcre2_translation.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace platform::highlight::detail {

void TextFacts::describe_anew(std::string_view text, std::uint64_t generation)
{
    // Cleared first, so that an early return leaves these the facts of no text instead of the
    // previous one.
    m_generation = 0;
    if (generation == 0 || text.size() >= std::numeric_limits<std::uint32_t>::max())
        return;
    m_generation = generation;
    m_text = text;
    m_multi_character_fold = Answer::not_asked;
    m_only_ascii = Answer::not_asked;
    m_word_starts_known = false;
    m_last_positions_known = false;
    m_bytes_known = false;
}

FoldedBytes::FoldedBytes(ByteSet const& bytes)
{
    // The set's four words of 64 bits: the first two as they are, the other two (above 0x7F) as the bit of 0x7F.
    static ByteSet const low_word(~std::uint64_t(0));
    // to_ullong throws when a bit above the lowest 64 is set, so each word is shifted down and
    // masked before it is converted.
    auto word = [&](std::size_t index) { return ((bytes >> (64 * index)) & low_word).to_ullong(); };
    m_bits = { word(0), word(1) };
    if (word(2) != 0 || word(3) != 0)
        add(0x7F);
}

int FoldedBytes::count() const
{
    return std::popcount(m_bits[0]) + std::popcount(m_bits[1]);
}

void TextFacts::find_bytes()
{
    m_bytes = FoldedBytes();
    for (char const byte : m_text)
        m_bytes.add(static_cast<unsigned char>(byte));
    m_bytes_known = true;
}

void TextFacts::find_last_positions()
{
    // Ends are kept rather than positions, which leaves 0 free for an absent byte: one last seen
    // at 4 is kept as 5, above start 4 but not above start 5.
    m_last_positions.fill(0);
    for (std::size_t position = 0; position < m_text.size(); ++position)
        m_last_positions[static_cast<unsigned char>(m_text[position])] = static_cast<std::uint32_t>(position + 1);
    m_last_positions_known = true;
}

bool TextFacts::holds_multi_character_fold()
{
    // The qualification is needed: the member of the same name hides the free function here.
    if (m_multi_character_fold == Answer::not_asked)
        m_multi_character_fold = detail::holds_multi_character_fold(m_text) ? Answer::yes : Answer::no;
    return m_multi_character_fold == Answer::yes;
}

bool TextFacts::holds_only_ascii()
{
    if (m_only_ascii == Answer::not_asked)
        m_only_ascii = detail::holds_only_ascii(m_text) ? Answer::yes : Answer::no;
    return m_only_ascii == Answer::yes;
}

bool holds_only_ascii(std::string_view text)
{
    // Eight bytes at a time: a line of code is read once for every pattern table that searches it.
    std::size_t position = 0;
    for (; position + sizeof(std::uint64_t) <= text.size(); position += sizeof(std::uint64_t)) {
        // Copied rather than read through a cast pointer, as the position need not be aligned for
        // a word. The mask takes the top bit of each byte, so byte order does not matter.
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + position, sizeof(word));
        if ((word & 0x8080808080808080ULL) != 0)
            return false;
    }
    for (; position < text.size(); ++position) {
        if ((static_cast<unsigned char>(text[position]) & 0x80) != 0)
            return false;
    }
    return true;
}

std::vector<std::uint32_t> const& TextFacts::word_starts()
{
    if (m_word_starts_known)
        return m_word_starts;
    m_word_starts_known = true;
    m_word_starts.clear();
    static ByteSet const word_bytes = ascii_word_bytes();
    bool after_word_byte = false;
    // For example, "ab (c" gives 0 and 4, and a character of two bytes above 0x7F gives both its
    // positions.
    for (std::size_t position = 0; position < m_text.size(); ++position) {
        auto const byte = static_cast<unsigned char>(m_text[position]);
        bool const word_byte = word_bytes[byte];
        if (byte > 0x7F || (word_byte && !after_word_byte))
            m_word_starts.push_back(static_cast<std::uint32_t>(position));
        after_word_byte = word_byte;
    }
    return m_word_starts;
}

} // namespace platform::highlight::detail
