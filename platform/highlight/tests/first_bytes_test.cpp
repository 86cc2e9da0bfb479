#include "first_bytes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::highlight::detail {
namespace {

    // The bytes listed in `in` must be in the set and those in `out` must not; "\x80" stands for every byte above
    // 0x7F, other bytes above it for themselves.
    struct Case {
        std::string_view pattern;
        std::string_view in;
        std::string_view out;
    };

    // Whether `bytes` holds each byte in `in` and none in `out` ("\x80": every byte above 0x7F).
    void expect_bytes(ByteSet const& bytes, std::string_view in, std::string_view out)
    {
        auto check = [&](std::string_view listed, bool expected) {
            for (char const listed_byte : listed) {
                auto const byte = static_cast<unsigned char>(listed_byte);
                if (byte == 0x80) {
                    for (std::size_t high = 0x80; high < 256; ++high)
                        EXPECT_EQ(bytes[high], expected) << "byte " << high;
                    continue;
                }
                EXPECT_EQ(bytes[byte], expected) << "byte '" << listed_byte << "'";
            }
        };
        check(in, true);
        check(out, false);
    }

    // Whether each pattern tells first bytes that hold those its case lists in `in` and none of those in `out`.
    void expect_first_bytes(std::span<Case const> cases)
    {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            auto const bytes = first_bytes(c.pattern);
            ASSERT_TRUE(bytes.has_value());
            expect_bytes(*bytes, c.in, c.out);
        }
    }

    TEST(FirstBytes, ReadsWhatAMatchCanBeginWith)
    {
        Case const cases[] = {
            { "abc", "a", "bc" }, { "(?:foo|bar)", "fb", "oar" }, { "\\bclass\\b", "c", "l \x80" },
            { "(?<=\\.)\\w+", "azAZ09_\x80", ". " }, { "(?!x)\\w", "x", "- " }, { "[^a-z]", "AZ09 .\x80", "amz" },
            { "[\\w-]x", "-a_9\x80", " ." }, { "[]a]", "]a", "b" }, { "a?b", "ab", "c" }, { "a*b+c", "ab", "c" },
            { "x{2,3}", "x", "{" }, { "x{0,3}y", "xy", "z" }, { "x{,2}y", "xy", "z" }, { "{x}", "{", "x" },
            // A reversed interval counts from its smaller bound; after it or a fixed one, `?` makes the item optional.
            { "^\\s+{1,0}(//)", " \t/", "a" }, { "x{2,1}y", "x", "y" }, { "x{2}?y", "xy", "z" },
            { "x{2,1}?y", "xy", "z" }, { "x{1,2}?y", "x", "y" }, { "\\s*//", " \t\n/\x80", "a" },
            { ".", "a\n\x80", "" }, { "\\x41|\\t|\\u00e9", "A\t\x80", "a" }, { "(?<name>ab)|(?'other'cd)", "ac", "bd" },
            { "(?#a comment)z", "z", "a(" }, { "^\\G\\A(?=q)r", "r", "q" },
            { "((?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)(?:static|const)", "sc\n", "t" }, { "(?i)select", "sS\x80", "e" },
            { "(?i:a)|b", "aAbB", "c" }, { "\\p{L}x", "a\x80 ", "" }, { "\\d", "09\x80", "a" },
            { "\\h", "09afAF", "gG\x80" }, { "\\D", "a \x80", "05" }, { "[a-c\\d]", "abc05", "dA" },
            { "(a)\\1", "a", "b" }, // a back-reference after the group it refers to
            { "(?<n>a)?\\k<n>b|c", "abc\x80", "" }, // a back-reference may match any text, the empty one too
            { "\\g<1>x|(y)", "xy+\x80", "" }, // so may a call of a group
            { "\xC3\xA9t\xC3\xA9", "\xC3", "t\xA9\xE9" }, // a character above 0x7F begins with its lead byte
        };
        expect_first_bytes(cases);
    }

    // A POSIX bracket stands for its ASCII members and every byte above 0x7F (letters and spaces of other scripts),
    // negated as a whole or within the brackets.
    TEST(FirstBytes, ReadsPosixBracketsAsTheBytesTheyMatch)
    {
        Case const cases[] = {
            { "[[:alpha:]]", "azAZ\x80", "09 _$" },
            { "[$_[:alpha:]][$_[:alnum:]]*", "$_aZ\x80", "0 .(" },
            { "[[:alnum:][:punct:]]", "a0.$~\x80", " \t" },
            { "[^[:alpha:]]+", "09 .\x80", "aZ" },
            { "[^$._[:alnum:]]", " (\x80", "$._a0" },
            { "[[:^space:]]", "a.\x80", " \t\n" },
            { "[[:space:]]|[[:blank:]]x", " \t\n\x80", "ax" },
            { "[[:upper:]][[:lower:]]", "AZ\x80", "az0" },
            { "(?i)[[:upper:]]", "aAzZ\x80", "0 " },
            { "[[:digit:][:xdigit:]]", "09afAF\x80", "gG " },
            { "[[:word:]]|[[:cntrl:]]", "a0_\x01\x7F\x80", " ." },
            { "[[:graph:]]|[[:print:]]", " !~a\x80", "\t" },
            { "[[:^ascii:]]", "\x80", "a \x01" },
        };
        expect_first_bytes(cases);
    }

    // Patterns that can match empty text may match anywhere, and constructs the reading does not follow leave the
    // decision to the engine: no set at all.
    TEST(FirstBytes, GivesNoSetWhereEveryPositionMustBeTried)
    {
        std::string_view const patterns[] = {
            "",
            "a*",
            "(?=x)",
            "\\b",
            "x|",
            "(a|b?)",
            "$",
            "(?x) a b",
            "\\k<name>",
            "(?(1)a|b)",
            "(?~abc)",
            "[a&&b]",
            "[a[bc]]",
            "[[:letters:]]", // a POSIX bracket the engine does not know
            "[[:alpha]]",
            "\\Qa\\E",
            "a)",
            "(a",
            "[a",
        };
        for (auto const pattern : patterns) {
            SCOPED_TRACE(std::string(pattern));
            EXPECT_FALSE(first_bytes(pattern).has_value());
        }
    }

    // A match holds one of the required bytes at or after its start; of the parts of a sequence the one with the
    // rarest bytes is taken, so a search is ruled out as often as possible.
    TEST(RequiredBytes, ReadsWhatEveryMatchHolds)
    {
        Case const cases[] = {
            { "\\w+\\s*\\(", "(", "a_ \x80" }, // the parenthesis is rarer than a word character
            { "[^a-z][a-z]", "amz", "A0 \x80" }, // 26 letters are rarer than every other byte
            { "(?:foo|bar)\\(", "(", "fb" },
            { "(?:=|:)x", "=:", "x" }, // every branch of an alternation contributes
            { "[ab]|c", "abc", "d" },
            { "a?\\(", "(", "a" },
            { "x{0,2}y", "y", "x" },
            { "x{2}", "x", "y" }, // optional parts require nothing
            { "(?=[^;]*;)\\w", ";", "a\x80" }, // a look-ahead reads at or after the start
            { "(?<=\\()x", "x", "(" },
            { "(?<!;)x", "x", ";" },
            { "(?!;)x", "x", ";" }, // other look-arounds do not
            { "\\d+\\.\\d+", ".", "0" },
            { "\\bclass\\b", "c", "" },
            { "(?i)ab", "aA\x80", "" },
            { "(?i)\xC3\x9F", "\xC3sS", "" }, // sharp s folds to "ss"
            { "\\g<1>(a)", "a", "" },
            { "(?<n>a)\\k<n>", "a", "" },
            // Branches past the most texts an alternation lists are read for their bytes alone, all of them.
            { "(?:k1|k2|k3|k4|k5|k6|k7|k8|k9|k10|k11|k12|k13|k14|k15|k16|k17|x=|y(?:z;|w;))", "19=;", "kxyzw" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            auto const bytes = required_bytes(c.pattern);
            ASSERT_TRUE(bytes.has_value());
            expect_bytes(*bytes, c.in, c.out);
        }
    }

    TEST(RequiredBytes, GivesNoSetWhenAMatchNeedNotHoldAnyByte)
    {
        std::string_view const patterns[] = {
            "",
            "a*",
            "x|",
            "(a|)",
            "(?<=x)",
            "(?!x)",
            "\\b|y",
            "\\1",
            "\\k<name>",
            "\\g<1>|(a)",
            ".",
            "(?x) a b",
            "(a",
        };
        for (auto const pattern : patterns) {
            SCOPED_TRACE(std::string(pattern));
            EXPECT_FALSE(required_bytes(pattern).has_value());
        }
    }

    // The texts a match holds: runs of parts that each match one of a few texts, the least likely run or part taken.
    TEST(RequiredTexts, ReadsWhatEveryMatchHolds)
    {
        struct TextCase {
            std::string_view pattern;
            Texts texts;
        };
        // A run of texts grows to 64 bytes at most; the part after it starts a run of its own.
        std::string const long_word = std::string(70, 'a');
        std::string const long_pair = "(?:ab|cd)" + std::string(63, 'y');
        TextCase const cases[] = {
            { long_word, { std::string(64, 'a') } },
            { long_pair, { "ab" + std::string(62, 'y'), "cd" + std::string(62, 'y') } },
            { "\\bclass\\b", { "class" } },
            { "(?:static|const)\\s+", { "static", "const" } },
            { "\\w+\\s*foo\\(", { "foo(" } }, // escapes stand for their character
            { "x(?:ab|cd)y", { "xaby", "xcdy" } },
            { "[<>]=", { "<=", ">=" } }, // a class of a few bytes
            { "\\w+::", { "::" } },
            { "(?=.*;)x", { ";" } }, // a look-ahead reads at or after the start
            { "(?<=::)ab", { "ab" } }, // a look-behind reads before it
            { "(?!::)ab", { "ab" } },
            { "(?:ab|cd)+", { "ab", "cd" } }, // repeated, a part still holds one of its texts
            { "a?::", { "::" } },
            { "\xC3\xA9t\xC3\xA9", { "\xC3\xA9t\xC3\xA9" } },
            // An alternation with too many texts to list requires none, and what follows it still does.
            { "(?:k1|k2|k3|k4|k5|k6|k7|k8|k9|k10|k11|k12|k13|k14|k15|k16|k17|k\xC3\xA9)(?:ab|cd)", { "ab", "cd" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            auto const texts = required_texts(c.pattern);
            ASSERT_TRUE(texts.has_value());
            EXPECT_EQ(*texts, c.texts);
        }
    }

    // Besides the least likely texts, every match holds one of the least likely texts of another part, when that
    // tells more than the first: in a sequence, any part's; across an alternation, one of each branch's joined.
    TEST(RequiredTexts, ReadsTheTextsOfAnotherPartEveryMatchHoldsToo)
    {
        struct TextsCase {
            std::string_view pattern;
            Texts texts;
            std::optional<Texts> other;
        };
        TextsCase const cases[] = {
            { "\\(\\w*\\)\\s*=>", { "=>" }, Texts { "(" } },
            { "x?(?:foo|bar)\\s*::", { "foo", "bar" }, Texts { "::" } },
            { "(?=.*=>)\\w+\\(", { "=>" }, Texts { "(" } }, // a look-ahead's too
            // Of each branch, the texts of one part joined with those of one part of the other: "(" holds in both,
            // and ":" or "=>" after it; "(" or "=>" tells nothing more than "(".
            { "(?=\\((?:\\)\\s*:|\\w+\\s*:)|\\(\\w*\\)\\s*=>)", { "(" }, Texts { ":", "=>" } },
            { "(?:foo\\()?bar", { "bar" }, std::nullopt }, // an optional part requires nothing
            { "foo\\(|bar", { "foo(", "bar" }, std::nullopt }, // a branch with one text joins only that
            { "\\w+\\s*=\\s*\\w+", { "=" }, std::nullopt },
            { "ab\\s*ab", { "ab" }, std::nullopt }, // the same texts tell nothing more
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern));
            auto const read = read_pattern_bytes(c.pattern);
            ASSERT_TRUE(read.texts.has_value());
            EXPECT_EQ(*read.texts, c.texts);
            EXPECT_EQ(read.other_texts, c.other);
        }
        EXPECT_FALSE(read_pattern_bytes("(?i)foo\\s*::").other_texts.has_value()); // matches other texts
    }

    TEST(RequiredTexts, GivesNoneWhenAMatchNeedNotHoldAText)
    {
        std::string_view const patterns[] = {
            "(?i)class", // matches other texts than it spells
            "(?i:a)b",
            "a*",
            "x|",
            "(?:ab)?",
            "\\w+",
            ".",
            "(?<=ab)",
            "(a)?\\1",
            "[a-z]+",
            "(?x) a b",
            // Too many texts to look for in every line.
            "(?:k1|k2|k3|k4|k5|k6|k7|k8|k9|k10|k11|k12|k13|k14|k15|k16|k17)",
        };
        for (auto const pattern : patterns) {
            SCOPED_TRACE(std::string(pattern));
            EXPECT_FALSE(required_texts(pattern).has_value());
        }
    }

} // namespace
} // namespace platform::highlight::detail
