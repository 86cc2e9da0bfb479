#include "leading_words.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {
namespace {

    TEST(LeadingWords, ReadsTheWordsEveryMatchBeginsWith)
    {
        struct Case {
            std::string_view pattern;
            bool fold;
            std::vector<std::string> words;
        };
        Case const cases[] = {
            { "(?i)(?<![-\\w])(?:above|absolute)(?![-\\w])", true, { "above", "absolute" } },
            { "(?<![-\\w])(?i:at\\s+end|abc)(?![-\\w])", true, { "at", "abc" } },
            { "\\b(rgba?|hsl)(\\()", false, { "rgb", "hsl" } },
            { "^(foo|bar+|ba{2})", false, { "foo", "bar", "b" } },
            { "(?<name>end|begin)\\b", false, { "end", "begin" } },
            { "(a\\.b|c\\-d|e f)", false, { "a.b", "c-d", "e f" } },
            { "(a\\|b|c\\wd|e\\))", false, { "a|b", "c", "e)" } }, // an escaped bar splits no word
            { "(?=x)(xy|z)\\b|", false, {} }, // an empty alternative outside the group
            { "(?=x)(xy|z)\\b", false, { "xy", "z" } },
            { "(a|b(c|d)|e[|])x", false, { "a", "b", "e" } }, // bars inside nested groups and classes
            { "(?<![|(\\]])(a|b)(?=[)|])", false, { "a", "b" } },
            { "\\B(?!(?:a|b))(cd|ef)", false, { "cd", "ef" } },
            // Text above 0x7F matches itself alone: a word stops before it, and an alternative opening with it needs
            // no word (the word check reports every such byte).
            { "(caf\u00e9|x)", false, { "caf", "x" } },
            { "(\u03bb|ab|new-\u2200/c|\\\u00e9x)", false, { "ab", "new-" } },
            // An alternative opening with a class of ASCII characters begins with any of them.
            { "(?<=\\s)([-*+/<]=?|ab|[=>])", false, { "*", "+", "-", "/", "<", "ab", "=", ">" } },
            { "([a-c]x|\\]|[\\]\\-a-]|d)", false, { "a", "b", "c", "]", "-", "]", "a", "d" } },
            { "([\\d]|b)", false, { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "b" } },
            { "([]x]|y)", false, { "]", "x", "y" } },
            { "(a|[bc])", false, { "a", "b", "c" } },
            { "([ab]{1,3}x|[cd]{2}|e)", false, { "a", "b", "c", "d", "e" } },
            // An alternative opening with a group begins with one of its words, and when the group may be skipped,
            // with one of what follows.
            { "\\b(((column|row)-)?gap|(margin|padding)(-x)?|[ensw]{1,4}-resize|(?:m(?:ax|in))-h|(?<n>q)+)\\b", false,
                { "column", "row", "gap", "margin", "padding", "e", "n", "s", "w", "m", "q" } },
            { "((ab)*?c|(de)?+f)", false, { "ab", "c", "de", "f" } },
            { "((?:ab|cd)e|f)", false, { "ab", "cd", "f" } },
            // Literal text before the group begins every word.
            { "(?<=[()]|^)a(?:da-case|nge|[xy]|\u03bb)(?=[\\s)])", false, { "ada-case", "ange", "ax", "ay", "a" } },
            { "\\bx\\.-(ab|cd)", false, { "x.-ab", "x.-cd" } },
            { "(?i)([A-B]|cd)", true, { "A", "B", "cd" } },
            // Assertions opening an alternative leave where it begins to what follows them.
            { "(?:(?<=\\s|^)#dbg_(assign|value)|\\badd|\\bord??|\\B^(?!x)(?=a)an)\\b", false,
                { "#dbg_", "add", "or", "an" } },
            { "(\\b(?:ab|cd)|(?<!-)ef)", false, { "ab", "cd", "ef" } },
            { "((?=a)ab|c)", false, { "ab", "c" } },
            // A character or a class that may be skipped begins the alternative, and so does what follows it.
            { "([a-c]?x|d)", false, { "a", "b", "c", "x", "d" } },
            { "([a-c]*x|d)", false, { "a", "b", "c", "x", "d" } },
            { "(?i)\\b(x?or|[er]?[a-d]x|s*?byte|\\.??ab|[ab]?+(?:cd|e)|not)\\b", true,
                { "x", "or", "e", "r", "a", "b", "c", "d", "s", "byte", ".", "ab", "a", "b", "cd", "e", "not" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            auto const words = leading_words(c.pattern);
            if (c.words.empty()) {
                EXPECT_FALSE(words.has_value());
                continue;
            }
            ASSERT_TRUE(words.has_value());
            EXPECT_EQ(words->fold, c.fold);
            EXPECT_EQ(words->words, c.words);
        }
    }

    // What stands before the group rules out the bytes no match follows: exactly the ASCII characters a negative
    // look-behind of one character matches, and word characters before a word boundary when every word begins with
    // one.
    TEST(LeadingWords, ReadsTheBytesNoMatchFollows)
    {
        struct Case {
            std::string_view pattern;
            std::string not_after;
        };
        std::string const word = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
        Case const cases[] = {
            { "\\b(ab|cd)", word },
            { "\\b(ab|-x)", "" }, // a word that begins otherwise
            { "\\b(ab|\u00e9x)", word }, // text above 0x7F is reported anyway
            { "\\B(ab|cd)", "" },
            { "(?<![-\\w])(ab|cd)", "-" + word },
            { "(?<![-_])(?i:ab|cd)", "-_" },
            { "(?<!\\.)\\b(ab|cd)", "." + word },
            { "(?<!\\.)(ab|cd)", "." },
            { "(?<=\\.)(?<!x)(ab|cd)", "x" },
            { "(?i)(?<![a-c])(ab|cd)", "ABCabc" },
            { "(?<![a-c])(?i)(ab|cd)", "abc" }, // case-insensitive only after the look-behind
            { "(?<![a-c\\d])(ab|cd)", "0123456789abc" },
            { "(?<![]x-])(ab|cd)", "-]x" },
            // Look-behinds that are not of one plain character rule out nothing.
            { "(?<![^a])(ab|cd)", "" },
            { "(?<!ab)(ab|cd)", "" },
            { "(?<!a|b)(ab|cd)", "" },
            { "(?<![\\s])(ab|cd)", "" },
            { "(?<![a\u00e9])(ab|cd)", "" },
            { "(?<![[:alpha:]])(ab|cd)", "" },
            { "(?<!\\h)(ab|cd)", "" },
            { "(?<!.)(ab|cd)", "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            auto const words = leading_words(c.pattern);
            ASSERT_TRUE(words.has_value());
            ByteSet expected;
            for (char const byte : c.not_after)
                expected.set(static_cast<unsigned char>(byte));
            EXPECT_EQ(words->not_after, expected);
        }
    }

    // What stands after the group rules out bytes after the words that are a whole alternative: word characters
    // after a word boundary when each of those ends with one, the ASCII characters a negative look-ahead of one
    // character matches.
    TEST(LeadingWords, ReadsTheBytesThatCannotFollowAWholeWord)
    {
        struct Case {
            std::string_view pattern;
            std::vector<std::string> whole;
            std::string not_before;
        };
        std::string const word = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
        Case const cases[] = {
            { "\\b(ab|cd)\\b", { "ab", "cd" }, word },
            { "(ab|cd-)\\b", { "ab", "cd-" }, "" }, // a whole word that ends otherwise
            { "(?<![-_])(?i:ab|c\\.d|ef+|g[hi])(?![-0-9A-Z_a-z])", { "ab", "c.d" }, "-" + word },
            { "(ab|abc|x)(?!\\.)(?![(])", { "ab", "abc", "x" }, ".(" },
            { "(?i)(AB|ab\\s|x)(?![a])", { "x" }, "Aa" }, // a word that another alternative goes on from
            { "(ab|caf\u00e9|(cd))(?!x)", { "ab" }, "x" }, // text above ASCII, a group
            { "(ab|cd)+\\b", {}, "" }, // the group again may follow
            { "(ab|cd)\\s*(?!x)", { "ab", "cd" }, "" }, // not right after the group
            { "(ab|cd)(?=x)\\b", { "ab", "cd" }, "" },
            { "(a\\|b|c\\wd|e\\)|f\\d)(?!x)", { "a|b", "e)" }, "x" }, // escapes of a class are no text
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            auto const words = leading_words(c.pattern);
            ASSERT_TRUE(words.has_value());
            EXPECT_EQ(words->whole, c.whole);
            ByteSet expected;
            for (char const byte : c.not_before)
                expected.set(static_cast<unsigned char>(byte));
            EXPECT_EQ(words->not_before, expected);
        }
    }

    // Patterns whose matches need not begin with a literal word of the group, or whose reading is not sure.
    TEST(LeadingWords, GivesNothingWhereAMatchMayBeginElsewhere)
    {
        std::string_view const patterns[] = {
            "(a|b)|c", // another top-level alternative
            "(?:a|b)?c", // the group may be skipped
            "(?:a|b)*c",
            "(?:a|b){0,1}c",
            "\\b(int|x*)", // an alternative without a literal start
            "(a|\\w)",
            "(a|.)",
            "(a|)",
            "[(](a|b)", // text before the group
            "x?(a|b)", // text before the group that may be skipped, or is not literal
            "x*(a|b)",
            "\\w(a|b)",
            "[x](a|b)",
            "\u00e9(a|b)",
            "(?x)(a|b)", // options other than case-insensitivity
            "(?-i:a|b)",
            "\\G(a|b)", // anchors tied to where a search starts
            "(a\\Kb|c)",
            "(?i)(caf\u00e9|x)", // text above 0x7F under case-insensitivity
            "(?i)(\u212A|x)",
            "(\u00e9?ab|x)", // text above 0x7F that may be skipped
            "(a?|x)", // a skippable character before nothing, or before what may begin anywhere
            "(a?\\w|x)",
            "([a-z]?b|x)", // a skippable class of too many characters, or an unfinished one
            "([ab?b|x)",
            "(\u03bb|\u03bc)", // no word at all
            "([^a]|b)", // classes that are negated, hold sets, nest or intersect
            "([\\w]|b)",
            "([\u00e9\u00e0-\u00ff]|ab)", // a class with text above 0x7F
            "([[:alpha:]]|b)",
            "([a-z&&b]|c)",
            "([a-\u00e9]|b)", // a range from ASCII past it
            "(?i)([\u00e9]|b)",
            "([z-a]|b)",
            "([a-z]x|b)", // a class of too many characters
            "([ab]{0,2}x|c)",
            "([ab]{2}?x|c)",
            "([ab]{2,1}x|c)",
            "((ab)?|c)", // groups that may match empty text or be skipped, look-arounds and options
            "((ab){0,2}c|d)",
            "(((ab)?)?c|d)",
            "((?=a)|c)", // an alternative of assertions alone, or one repeated
            "(\\b|ab)",
            "((?=a)*ab|c)",
            "((?i:ab)|c)",
            "((?i)ab|c)",
            "((ab|(c)|d)",
            "([ab|c)",
            "(a|b",
            "abc",
        };
        for (auto const pattern : patterns)
            EXPECT_FALSE(leading_words(pattern).has_value()) << pattern;
    }

    TEST(WithoutLookBehinds, LeavesOutThoseOutsideEveryGroup)
    {
        struct Case {
            std::string_view pattern;
            std::optional<std::string> expected;
        };
        Case const cases[] = {
            { "(?<=^[\\t ]*)(\\w+)(:)", "(\\w+)(:)" },
            { "(?i)\\b(?<=\\bset\\s*,?\\s*)(on|off)\\b", "(?i)\\b(on|off)\\b" },
            { "a(?<!b(c)d)e|(?<=f)g", "ae|g" },
            { "[(?<=]x(?<=\\()y\\(<=z", "[(?<=]xy\\(<=z" }, // in a class, escaped
            { "(a(?<=b)c)(?<![)])d", "(a(?<=b)c)d" }, // only outside every group
            { "(a|b)", std::nullopt }, // none to leave out
            { "(?<=a)", std::nullopt }, // nothing left
            { "(?<=a)?b", std::nullopt }, // repeated
            { "(?<=(a))b\\1", std::nullopt }, // back-references, calls, \\G, \\K, conditionals, comments, extended
            { "(?<=(?<n>a))b\\k<n>", std::nullopt },
            { "(?<=(a))b\\g<1>", std::nullopt },
            { "(?<=a)\\Gb", std::nullopt },
            { "(?<=a)b\\Kc", std::nullopt },
            { "(?<=(a))(?(1)b|c)", std::nullopt },
            { "(?<=a)(?#x)b", std::nullopt },
            { "(?x)(?<=a) b", std::nullopt },
            { "(?<=a)(?ix: b )", std::nullopt },
            { "(?<=a)b)", std::nullopt }, // malformed
            { "(?<=a[)b", std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            EXPECT_EQ(without_look_behinds(c.pattern), c.expected);
        }
    }

    TEST(WordStarts, SkipsPositionsAfterABytesNoMatchFollows)
    {
        LeadingWords words { false, { "ab", "cd" }, {}, {}, {} };
        words.not_after.set('x').set('-');
        WordStarts const starts(words);
        std::string_view const text = "xab -cd\u00e9ab ab";
        EXPECT_EQ(starts.find(text, 0, std::string_view::npos), 7U); // the lead byte of é
        EXPECT_EQ(starts.find(text, 9, std::string_view::npos), 9U); // after text above 0x7F
        EXPECT_EQ(starts.find(text, 10, std::string_view::npos), 12U);
        EXPECT_EQ(starts.find("ab", 0, std::string_view::npos), 0U); // nothing before the start of the text
    }

    TEST(WordStarts, SkipsAWholeWordThatAByteRuledOutFollows)
    {
        LeadingWords words { true, { "of", "off", "e" }, {}, {}, {} };
        words.whole = { "of", "off", "e" };
        words.not_before.set('x').set('-').set('f');
        WordStarts const starts(words);
        std::string_view const text = "ofx e-off ofF OF e";
        EXPECT_EQ(starts.find(text, 0, std::string_view::npos), 6U); // "off" goes on where "of" may not
        EXPECT_EQ(starts.find(text, 7, std::string_view::npos), 10U); // "ofF" is "off" case-insensitively
        EXPECT_EQ(starts.find(text, 11, std::string_view::npos), 14U);
        EXPECT_EQ(starts.find(text, 15, std::string_view::npos), 17U); // the end of the text may follow
        words.whole = { "off" };
        EXPECT_EQ(WordStarts(words).find(text, 0, std::string_view::npos), 0U); // "of" may be followed by anything

        // Whole words sharing a first byte, and one going on alone past it.
        LeadingWords shared { false, { "ac", "ab", "xyz" }, {}, { "ab", "ac", "xyz" }, {} };
        shared.not_before.set('q');
        EXPECT_EQ(WordStarts(shared).find("abq acq ac", 0, std::string_view::npos), 8U);
        EXPECT_EQ(WordStarts(shared).find("xyzq xyz", 0, std::string_view::npos), 5U);
    }

    TEST(WordStarts, FindsTheFirstPositionWhereAWordMayBegin)
    {
        constexpr auto none = std::string_view::npos;
        struct Case {
            std::vector<std::string> words;
            bool fold;
            std::string_view text;
            std::size_t from;
            std::size_t last;
            std::size_t expected;
        };
        Case const cases[] = {
            { { "select", "sel" }, true, "xx SeLeCt", 0, none, 3 },
            { { "SELECT" }, true, "xx sElEcT", 0, none, 3 }, // the words fold as well
            { { "Select" }, false, "select Select", 0, none, 7 },
            { { "abc", "ab" }, false, "xabd", 0, none, 1 }, // a word that begins another
            { { "ab", "abc" }, false, "xabd", 0, none, 1 },
            { { "abc" }, false, "xab", 0, none, none }, // longer than the rest of the text
            { { "aab" }, false, "aaab", 0, none, 1 }, // overlapping candidates
            { { "end" }, false, "a end end", 0, 1, none }, // begins after the last position
            { { "end" }, false, "a end end", 0, 2, 2 },
            { { "end" }, false, "a end end", 3, none, 6 },
            { { "k" }, true, "a\u212A", 0, none, 1 }, // text above ASCII (the Kelvin sign) is the caller's
            { { "strasse" }, true, "x stra\u00dfe", 0, none, 2 }, // ... also within a word
            { { "strasse" }, false, "x strasze", 0, none, none },
            { { "a-b" }, true, "A_B A-B", 0, none, 4 },
            { { "x" }, false, "", 0, none, none },
            // Many words sharing their starts: a position is ruled out at the first byte no word goes on with.
            { { "abcd", "abce", "abx", "q" }, false, "abc abcf abx", 0, none, 9 },
            { { "abcd", "abce", "ab-", "q" }, false, "abcf ab- ", 0, none, 5 },
            { { "ab", "abcd", "b" }, false, "xabc", 0, 1, 1 }, // a shorter word ends where a longer goes on
            { { "abcd", "abd" }, false, "abc\u00e9", 0, none, 0 }, // text above ASCII within a word
            { { "abcd", "Abd", "abd" }, false, "ABD aBd Abd", 0, none, 8 },
            { { "abcd", "Abd", "abd" }, true, "ABCD", 0, none, 0 },
            // Words that go on alone past a shared start, and words of several first bytes.
            { { "abcdef", "abxyz", "q" }, false, "abcdeg abxy abxyz", 0, none, 12 },
            { { "zeta", "abcdef", "abxyz", "zed" }, false, "ze abcdef", 0, none, 3 },
            { { "zeta", "abcdef", "abxyz", "zed" }, false, "abcde zet zeta", 0, none, 10 },
            // A byte goes on only the words it follows.
            { { "xab", "xcd" }, false, "xad xcb xcd", 0, none, 8 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from));
            WordStarts const starts(LeadingWords { c.fold, c.words, {}, {}, {} });
            EXPECT_EQ(starts.find(c.text, c.from, c.last), c.expected);
        }
    }

} // namespace
} // namespace platform::highlight::detail
