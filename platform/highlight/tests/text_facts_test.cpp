#include "text_facts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::highlight::detail {
namespace {

    ByteSet bytes_of(std::string const& members)
    {
        ByteSet set;
        for (char const c : members)
            set.set(static_cast<unsigned char>(c));
        return set;
    }

    // What a text holds at or after a start: each answer must equal a look at the text itself.
    TEST(TextFacts, TellWhatTheTextHoldsFromAStart)
    {
        std::string const text = "ab_1 x\u00e9y-Z9";
        TextFacts facts;
        facts.describe(text, 1);
        ASSERT_TRUE(facts.describes(text));
        // Where each byte last occurs, one past it (0: nowhere).
        struct Case {
            unsigned char byte;
            std::size_t end;
        };
        Case const cases[]
            = { { 'a', 1 }, { 'y', 9 }, { 0xc3, 7 }, { 0xa9, 8 }, { '9', 12 }, { 'Z', 11 }, { 'q', 0 }, { 0, 0 } };
        for (auto const& [byte, end] : cases) {
            SCOPED_TRACE("byte " + std::to_string(byte));
            EXPECT_EQ(facts.last_ends()[byte], end);
        }
        struct Part {
            char const* part;
            std::size_t start;
            bool may;
        };
        Part const parts[] = {
            { "x\xc3", 5, true }, { "x\xc3", 6, false }, { "ab", 0, true }, { "Z9", 10, true }, { "Z9", 11, false },
            { "9a", 1, false }, // its last byte occurs only before the start
            { "qa", 0, false }, { "aq9", 0, false }, // nor may one whose byte in between occurs nowhere
            { "9", 11, true }, // a part of one byte occurs exactly where the facts say
        };
        for (auto const& [part, start, may] : parts) {
            SCOPED_TRACE(std::string(part) + " from " + std::to_string(start));
            EXPECT_EQ(facts.may_hold(part, start), may);
        }
        EXPECT_EQ(facts.word_starts(), (std::vector<std::uint32_t> { 0, 5, 6, 7, 8, 10 }));
        EXPECT_FALSE(facts.holds_multi_character_fold());
        // The whole text's bytes, folded: a byte meets them when the text holds it, and one above 0x7F when the text
        // holds any such byte (or 0x7F).
        auto folded = [](std::size_t byte) { return std::min<std::size_t>(byte, 0x7F); };
        for (std::size_t byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE("byte " + std::to_string(byte) + " anywhere");
            FoldedBytes one;
            one.add(static_cast<unsigned char>(byte));
            bool const held = std::any_of(text.begin(), text.end(),
                [&](char c) { return folded(static_cast<unsigned char>(c)) == folded(byte); });
            EXPECT_EQ(one.meets(facts.bytes()), held);
            EXPECT_EQ(FoldedBytes(bytes_of(text)).meets(one), held);
        }
        EXPECT_FALSE(FoldedBytes().meets(facts.bytes()));
        EXPECT_EQ(FoldedBytes(bytes_of("a\xe1\xff"
                                       "b"))
                      .count(),
            3);
        // Each byte from each start, in any order of starts.
        for (std::size_t start = text.size() + 2; start-- > 0;) {
            for (std::size_t byte = 0; byte < 256; ++byte) {
                SCOPED_TRACE("byte " + std::to_string(byte) + " from " + std::to_string(start));
                bool const held = start < text.size() && text.find(static_cast<char>(byte), start) != std::string::npos;
                EXPECT_EQ(facts.holds(static_cast<unsigned char>(byte), start), held);
            }
        }
    }

    // Facts describe one text of one generation: another generation is described anew, even in the same place, and
    // generation 0 (no name) is never described.
    TEST(TextFacts, DescribeOneTextOfOneGeneration)
    {
        std::string text = "stra\u00dfe x";
        TextFacts facts;
        facts.describe(text, 1);
        EXPECT_TRUE(facts.holds_multi_character_fold());
        EXPECT_FALSE(facts.holds_only_ascii());
        FoldedBytes sharp_s;
        sharp_s.add(0xc3);
        EXPECT_TRUE(sharp_s.meets(facts.bytes()));
        EXPECT_EQ(facts.word_starts(), (std::vector<std::uint32_t> { 0, 4, 5, 6, 8 }));
        text.replace(4, 2, "ss");
        facts.describe(text, 2);
        ASSERT_TRUE(facts.describes(text));
        EXPECT_FALSE(facts.holds_multi_character_fold());
        EXPECT_TRUE(facts.holds_only_ascii()) << "told anew for the new generation";
        EXPECT_EQ(facts.word_starts(), (std::vector<std::uint32_t> { 0, 8 }));
        EXPECT_EQ(facts.last_ends()[0xc3], 0U);
        EXPECT_FALSE(facts.holds(0xc3, 0));
        EXPECT_FALSE(sharp_s.meets(facts.bytes()));
        EXPECT_TRUE(facts.holds('s', 5));
        facts.describe(text, 0);
        EXPECT_FALSE(facts.describes(text));
        EXPECT_FALSE(facts.describes(std::string_view(text).substr(0, 3)));
    }

    // A byte past ASCII is found wherever it lies: in the words read eight bytes at a time, at their edges, or in the
    // bytes after the last whole word.
    TEST(TextFacts, TellWhetherATextHoldsOnlyAscii)
    {
        EXPECT_TRUE(holds_only_ascii(""));
        EXPECT_TRUE(holds_only_ascii("\x7f\x01 plain text of more than eight bytes\n"));
        std::string const ascii(23, 'a');
        for (std::size_t position = 0; position < ascii.size(); ++position) {
            for (unsigned char const byte : { 0x80, 0xc3, 0xff }) {
                std::string text = ascii;
                text[position] = static_cast<char>(byte);
                SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(position));
                EXPECT_FALSE(holds_only_ascii(text));
                EXPECT_TRUE(holds_only_ascii(std::string_view(text).substr(0, position)));
            }
        }
    }

} // namespace
} // namespace platform::highlight::detail
