#include "regex.hpp"

#include "oniguruma_reference.hpp"
#include "pattern_cache.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::highlight::detail {
namespace {

    std::unique_ptr<Regex> compile(std::string const& source)
    {
        auto regex = Regex::compile(source);
        EXPECT_FALSE(regex.is_error()) << regex.error().message;
        return regex.is_error() ? nullptr : regex.release_value();
    }

    // A search up to `limit` finds the match a whole search finds when that one begins by the limit; any match it
    // gives is that one.
    void expect_found_up_to(Match const* found, Match const* expected, std::size_t limit)
    {
        if (expected != nullptr && expected->begin() <= limit) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->groups[0], expected->groups[0]);
        } else if (found != nullptr) {
            ASSERT_TRUE(expected);
            EXPECT_EQ(found->groups[0], expected->groups[0]);
        }
    }

    TEST(Regex, FindsTheFirstMatchFromAPositionWithItsGroups)
    {
        auto regex = compile("(\\w+)(?:=(\\d+))?");
        ASSERT_NE(regex, nullptr);
        auto const match = regex->search("  key=42 other", 0, {}, 0);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->begin(), 2U);
        EXPECT_EQ(match->end(), 8U);
        EXPECT_EQ(match->groups[2], std::make_pair(std::size_t { 6 }, std::size_t { 8 }));
        auto const later = regex->search("  key=42 other", 8, {}, 0);
        ASSERT_TRUE(later);
        EXPECT_EQ(later->begin(), 9U);
        EXPECT_FALSE(later->took_part(2));
        EXPECT_FALSE(regex->search("  key=42 other", 14, {}, 0));
        // The empty pattern matches empty text wherever it is searched.
        auto empty = compile("");
        ASSERT_NE(empty, nullptr);
        for (std::size_t start : { 0U, 2U, 1U }) {
            auto const* found = empty->search("ab", start, {}, 0);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->groups[0], std::make_pair(start, start));
        }
    }

    TEST(Regex, AnchorsMatchOnlyWhereAllowed)
    {
        auto g_anchor = compile("\\Gx");
        auto a_anchor = compile("\\Ax");
        ASSERT_TRUE(g_anchor && a_anchor);
        EXPECT_TRUE(g_anchor->search("ax", 1, { false, true }, 0));
        EXPECT_FALSE(g_anchor->search("ax", 1, { false, false }, 0));
        EXPECT_FALSE(g_anchor->search("ax", 0, { false, true }, 0)); // \G holds only where the search starts
        EXPECT_TRUE(a_anchor->search("xa", 0, { true, false }, 0));
        EXPECT_FALSE(a_anchor->search("xa", 0, { false, false }, 0));
        // An escaped backslash followed by G is a literal, not the anchor.
        auto literal = compile("\\\\G");
        ASSERT_NE(literal, nullptr);
        EXPECT_TRUE(literal->search("a\\G", 0, { false, false }, 0));
    }

    TEST(Regex, ReusesAnEarlierSearchOfTheSameTextOnlyWhileItHolds)
    {
        auto regex = compile("b");
        ASSERT_NE(regex, nullptr);
        std::string const text = "abab";
        EXPECT_EQ(regex->search(text, 0, {}, 7)->begin(), 1U);
        EXPECT_EQ(regex->search(text, 1, {}, 7)->begin(), 1U);
        EXPECT_EQ(regex->search(text, 2, {}, 7)->begin(), 3U); // the earlier match lies behind the start
        EXPECT_FALSE(regex->search(text, 4, {}, 7));
        std::string const other = "bbbb";
        EXPECT_EQ(regex->search(other, 0, {}, 8)->begin(), 0U); // a new generation is a new text
    }

    // Positions whose byte cannot begin a match are skipped, and so are searches from where no byte a match requires
    // follows, and positions where none of the words of a long alternation begins: every result must equal the engine's
    // own search over every position, here taken from the same pattern with an alternative that can match empty text
    // and requires nothing (so nothing is skipped) and never matches.
    TEST(Regex, SkipsOnlyPositionsThatCannotBeginAMatch)
    {
        std::string const patterns[] = {
            "//.*$",
            "\\bclass\\b",
            "(?<=\\.)\\w+",
            "((?<=\\W)|(?=\\W)|^)(?:static|const)\\b",
            "(?i)select\\s",
            "[\"'](?:[^\"'\\\\]|\\\\.)*[\"']",
            "\\d+(?:\\.\\d+)?",
            "\\Gx",
            "(['\"])[^'\"]*\\1",
            "(?<q>[xy])\\g<q>|\\k<q>z",
            "\u00e9t\u00e9|\\x{e9}",
            "\\w+\\s*\\(",
            "(?=[^;]*;)\\w+",
            "(?<=\\()\\w",
            "a\\Kb|=",
            "(?i)stra\u00dfe",
            "(?i)strasse|fi",
            "x(?:ab|cd)y|::\\w+",
            "(?<=::)\\w|->",
            "(?i)(?<![-\\w])(?:ab|abc|k|strasse|st|select|at\\s+end|q1|q2)(?![-\\w])",
            "\\b(class|cl|sub|q1|q2|q3|q4|q5)\\b",
            "(?<![-_])(?i:d\\.b|A-B|q1|q2|q3|q4|q5|q6)",
            "(?<![-_.])\\b(?i:ab|cd|x|b|q1|q2|q3|q4|q5)", // bytes no match follows
            "(?i)\\b(k|st|ab)c?\\b", // a few words, case-insensitive, only at the start of a word
            "(?<=[\\s(]|^)s(?:t|ub|ta|\u00e9|q1|q2|q3|q4|q5)(?=[\\s)]|$)", // literal text before the words
            "(?<![-_])(?i:ab|abc|a\\.b|d|st|k|q1|q2|q3|f)(?![-0-9A-Z_a-z])", // bytes that cannot follow a whole word
            "\\b(((sub|cl)-)?ass|[kx]{1,2}-|(?:n(?:o|ot))e|a|b|c|d|e|f|g)\\b",
            "(?<=^[\\t ]*\\{?[\\t ]*)(\\w+)(:)(?=[\\t ]*$)", // look-behinds of varying length
            "(?i)\\b(?<=\\bset\\b\\s*,?\\s*)(on|off)\\b|(?<!\\d+)\\.(?=[a-z])",
            "(?<=(?:static|const)\\s+)\\w+(?=\\s*=)|\u00e9t(?<=[a-z\u00e9]+)(?<!x\\s*)\u00e9",
            "(?<=\\(\\s*)|(?<=,\\s*)", // matches of empty text
            "(?<=^|[\\s(])(\\.\\.\\.|_|\u00e9t\u00e9|new-\u2200/c|cl|class|[-*+/<]=?|[=>]|st|\\(a)(?=$|[\\s)])",
            // assertions opening each alternative
            "(?:(?<=\\s|^)#dbg_(assign|value)|\\badd|\\bord??|\\band|\\bxor|(?!q2)\\bq\\d|\\Bst|\\b^sel)\\b",
            // skippable characters and classes
            "(?i)\\b(x?or|[er]?[a-d]x|s*?byte|\\.??ab|[ab]?+(?:cd|e)|not)\\b",
            "[$_[:alpha:]][$_[:alnum:]]*(?=\\s*\\()", // POSIX brackets
            "(?=\\((?:\\)\\s*:|\\w+\\s*:)|\\(\\w*\\)\\s*=>)", // texts of two parts
            "(?i)[[:upper:]][[:digit:]]",
        };
        std::string const texts[] = {
            "int x = a.b; // note",
            "  static const int k = 3.25;",
            "SELECT x FROM t; select y",
            "class A {}; subclass B; 'it\\'s' \"q\"",
            "xx \u00e9t\u00e9 x",
            "f(a, g (b)); ab=",
            "STRASSE stra\u00dfe",
            "STRA\u1e9eE \ufb01",
            "a::b->c xcdy",
            "AT  END at-end abc-AB \u212A \u017Ft \uFB06 d.B a_b a-B",
            "... _ _x (\u00e9t\u00e9) new-\u2200/c new-x <= < = -x (a (b class cl",
            "  { key: \tother:  x y: ; SET, On 2.x 1.5 set off(  a,b, c)",
            "sel #dbg_value add ord or band xadd q1 q2 #dbg_assign(xor) a#dbg_value last",
            "XOR eAx rbx sssbyte .ab ..ab bcd ae BE not-or Byte",
            "g(a: b) + (x) => f(y)",
            "",
        };
        // Besides a search of a text never seen before, a pattern searched over one text (one generation) from every
        // start, forwards and then backwards, and first only up to the start, reuses what it found there; so does one
        // asking the facts of the text that every pattern here shares.
        std::uint64_t generation = 0;
        TextFacts facts;
        for (auto const& pattern : patterns) {
            auto filtered = compile(pattern);
            auto reusing = compile(pattern);
            auto sharing = compile(pattern);
            auto every_position = compile("(?:" + pattern + ")|(?!)");
            ASSERT_TRUE(filtered && reusing && sharing && every_position);
            sharing->share_text_facts(facts);
            for (auto const& text : texts) {
                ++generation;
                std::vector<std::size_t> starts;
                for (std::size_t start = 0; start <= text.size(); ++start)
                    starts.push_back(start);
                for (std::size_t start = text.size() + 1; start-- > 0;)
                    starts.push_back(start);
                TextFacts whole;
                whole.describe(text, 1);
                if (!filtered->text_requirement().allows(whole.bytes())) {
                    SCOPED_TRACE(pattern + " ruled out in \"" + text + "\"");
                    EXPECT_FALSE(every_position->search(text, 0, { true, true }, 0));
                    EXPECT_FALSE(every_position->search(text, 0, { true, false }, 0));
                }
                for (std::size_t index = 0; index < starts.size(); ++index) {
                    auto const start = starts[index];
                    bool const fresh = index <= text.size(); // the first, forward, pass
                    for (bool const allow_g : { false, true }) {
                        SCOPED_TRACE(pattern + " in \"" + text + "\" from " + std::to_string(start));
                        auto const* expected = every_position->search(text, start, { true, allow_g }, 0);
                        if (fresh) {
                            auto const* found = filtered->search(text, start, { true, allow_g }, 0);
                            ASSERT_EQ(found != nullptr, expected != nullptr);
                            if (found != nullptr) {
                                EXPECT_EQ(found->groups[0], expected->groups[0]);
                            }
                        }
                        expect_found_up_to(
                            reusing->search(text, start, { true, allow_g }, generation, start), expected, start);
                        expect_found_up_to(
                            sharing->search(text, start, { true, allow_g }, generation, start), expected, start);
                        for (auto* searched : { reusing.get(), sharing.get() }) {
                            auto const* reused = searched->search(text, start, { true, allow_g }, generation);
                            ASSERT_EQ(reused != nullptr, expected != nullptr);
                            if (reused != nullptr) {
                                EXPECT_EQ(reused->groups[0], expected->groups[0]);
                            }
                        }
                    }
                }
            }
        }
    }

    // A pattern listing enough words (eight) to take the word check, searched up to a limit, finds every match that
    // begins by the limit, as the whole search does.
    TEST(Regex, FindsAWordListMatchUpToALimit)
    {
        std::string const pattern = "(?i)\\b(?:end|else|k|q1|q2|q3|q4|q5)\\b";
        std::string const text = "x blend END else \u212A end";
        for (std::size_t start = 0; start <= text.size(); ++start) {
            for (std::size_t limit = start; limit <= text.size() + 1; ++limit) {
                SCOPED_TRACE("from " + std::to_string(start) + " up to " + std::to_string(limit));
                auto filtered = compile(pattern);
                auto every_position = compile("(?:" + pattern + ")|(?!)");
                ASSERT_TRUE(filtered && every_position);
                auto const* expected = every_position->search(text, start, {}, 0);
                expect_found_up_to(filtered->search(text, start, {}, 1, limit), expected, limit);
            }
        }
    }

    // A search up to a limit learns where the next place a match may begin lies, by the words of a word list or the
    // bytes a match begins with, wherever the limit lies: no match begins before it, so searches from later starts
    // with limits short of it are answered at once, one that reaches it is not, and finding no such place rules out
    // the whole rest.
    TEST(Regex, ASearchUpToALimitKnowsUpToTheNextPlaceAMatchMayBegin)
    {
        struct Case {
            char const* pattern;
            std::string text;
            std::size_t place; // the only place a match may begin
        };
        Case const cases[] = {
            { "\\b(?:end|else|new|q1|q2|q3|q4|q5)\\b", "x = y; new z", 7 }, // no word begins in "ew z"
            { "=>", "a b c => d", 6 }, // first bytes
        };
        for (auto const& [pattern, text, place] : cases) {
            SCOPED_TRACE(pattern);
            auto regex = compile(pattern);
            ASSERT_NE(regex, nullptr);
            EXPECT_FALSE(regex->search(text, 0, {}, 3, 1));
            EXPECT_EQ(Regex::known(regex->search_state(), 0, {}, 3), Known::nothing); // the place lies past the window
            EXPECT_FALSE(regex->search(text, 2, {}, 3, place - 1));
            auto const* reached = regex->search(text, 3, {}, 3, place);
            ASSERT_TRUE(reached);
            EXPECT_EQ(reached->begin(), place);
            EXPECT_FALSE(regex->search(text, place + 1, {}, 3, place + 1));
            EXPECT_EQ(Regex::known(regex->search_state(), place + 2, {}, 3), Known::no_match);
            EXPECT_EQ(Regex::known(regex->search_state(), place + 2, {}, 4), Known::nothing); // another text
        }
    }

    // Patterns searched over one text from each start up to each limit in turn, what earlier windows learnt carried
    // over, find what a search of every position finds: word lists behind a word boundary, behind a look-behind that
    // lets a match begin inside a word, with text the word check cannot judge, and patterns whose first bytes tell
    // where a match may begin.
    TEST(Regex, FindsAMatchUpToEachLimitOverOneTextFromWhatEarlierWindowsLearnt)
    {
        struct Case {
            char const* pattern;
            std::string text;
        };
        Case const cases[] = {
            { "(?i)\\b(?:end|else|k|q1|q2|q3|q4|q5)\\b", "x blend-if END else \u212A end; move_and add" },
            { "(?<![-_])(?i:add|and|end|if|move|q1|q2|q3)(?![-0-9A-Z_a-z])",
                "x blend-if END else \u212A end; move_and add" },
            { "=>", "a b => c => d =" },
            { "\\d+(?=;)|\\bnew\\b", "a = b(c) => new d(e); f => 42;" },
        };
        std::uint64_t generation = 0;
        for (auto const& [pattern, text] : cases) {
            auto every_position = compile(std::string("(?:") + pattern + ")|(?!)");
            ASSERT_NE(every_position, nullptr);
            for (std::size_t width = 0; width <= 6; ++width) {
                auto regex = compile(pattern);
                ASSERT_NE(regex, nullptr);
                ++generation;
                for (std::size_t start = 0; start <= text.size(); ++start) {
                    auto const* expected = every_position->search(text, start, {}, 0);
                    for (std::size_t limit = start; limit <= start + width; ++limit) {
                        SCOPED_TRACE(std::string(pattern) + " from " + std::to_string(start) + " up to "
                            + std::to_string(limit));
                        expect_found_up_to(regex->search(text, start, {}, generation, limit), expected, limit);
                    }
                }
            }
        }
    }

    // What a text must hold anywhere for a match: a text lacking every byte of one of the pattern's sets is ruled out
    // at once (and holds no match), the rest is left to the search.
    TEST(Regex, TellsWhatATextMustHoldAnywhereForAMatch)
    {
        struct Case {
            char const* pattern;
            char const* text;
            bool allowed;
        };
        Case const cases[] = {
            { "\\w+\\(", "f x", false }, // a required byte
            { "\\w+\\(", "f(x", true },
            { "[xy]z|[xy]\\d", "ab 1z", false }, // the bytes a match begins with
            { "[xy]z|[xy]\\d", "ab y", true },
            { "=>", "a = b", false }, // each of two bytes of one text
            { "=>", "a > b", false },
            { "=>", "a = b > c", true }, // both, apart: left to the search
            { "\\bclass\\s+[A-Z]", "cass X", false },
            { "\\w(?:=>|<=)\\d", "a > b < 1", false }, // the next rarest byte of each of several texts
            { "\\w(?:=>|<=)\\d", "a = b < 1", true },
            { "\\bclass\\s+[A-Z]", "lass X", false },
            { "(?=\\((?:\\)\\s*:|\\w+\\s*:)|\\(\\w*\\)\\s*=>)", "(x) = y", false }, // a text of the second set
            { "(?=\\((?:\\)\\s*:|\\w+\\s*:)|\\(\\w*\\)\\s*=>)", "(x) => y", true },
            { "(?=\\((?:\\)\\s*:|\\w+\\s*:)|\\(\\w*\\)\\s*=>)", "x : y", false },
            { "\u00e9t\u00e9", "tea", false }, // bytes above 0x7F
            { "\u00e9t\u00e9", "\u00e9t\u00e9", true },
            { "(?i)select\\s", "SELECT x", true }, // both cases
            { "(?i)select\\s", "drop x", false },
            { "x*", "", true }, // matches empty text: requires nothing
            { "\\Gx|^y", "x", true },
            { "\\Gx|^y", "z", false },
        };
        for (auto const& [pattern, text, allowed] : cases) {
            SCOPED_TRACE(std::string(pattern) + " in \"" + text + "\"");
            auto regex = compile(pattern);
            ASSERT_TRUE(regex);
            TextFacts facts;
            facts.describe(text, 1);
            EXPECT_EQ(regex->text_requirement().allows(facts.bytes()), allowed);
            if (!allowed) {
                OnigurumaReference reference(pattern);
                ASSERT_TRUE(reference.compiled());
                EXPECT_FALSE(reference.search(text, 0));
            }
        }
    }

    // When no byte a match requires follows the start, there is no match in the whole rest of the text, whatever the
    // limit of the search that found it out.
    TEST(Regex, LearnsFromTheRequiredBytesThatNothingFollows)
    {
        auto regex = compile("\\w+\\(");
        ASSERT_NE(regex, nullptr);
        std::string const text = "f(x) + y";
        EXPECT_EQ(regex->search(text, 0, {}, 5)->begin(), 0U);
        EXPECT_FALSE(regex->search(text, 3, {}, 5, 4));
        EXPECT_EQ(Regex::known(regex->search_state(), 6, {}, 5), Known::no_match);
        EXPECT_EQ(regex->search("g(", 0, {}, 6)->begin(), 0U); // a new text is searched again
    }

    // What a search found answers for a later one of the same text only where the two allow the same anchors of those
    // the pattern uses: \A where a line is the first, \G where the last rule left off.
    TEST(Regex, KnowsWhatASearchFoundOnlyForTheAnchorsItAllowed)
    {
        struct Case {
            char const* pattern;
            Anchors searched;
            Anchors asked;
            Known known;
        };
        Case const cases[] = {
            { "\\Ax|y", { true, true }, { true, true }, Known::match },
            { "\\Ax|y", { true, true }, { false, true }, Known::nothing },
            { "\\Ax|y", { true, true }, { true, false }, Known::match }, // \G unused
            { "\\Ax|y", { false, false }, { false, true }, Known::match },
            { "x|y", { false, false }, { true, true }, Known::match }, // neither used
            { "x|y", { true, false }, { false, true }, Known::match },
            { "\\Gx|y", { true, true }, { true, true }, Known::nothing }, // \G: never reused
            { "z", { true, true }, { false, false }, Known::no_match },
            { "\\Az", { false, false }, { false, false }, Known::no_match },
            { "\\Az", { false, false }, { true, false }, Known::nothing },
        };
        for (auto const& [pattern, searched, asked, known] : cases) {
            SCOPED_TRACE(std::string(pattern) + " searched with " + std::to_string(searched.allow_a) + ","
                + std::to_string(searched.allow_g) + ", asked with " + std::to_string(asked.allow_a) + ","
                + std::to_string(asked.allow_g));
            auto regex = compile(pattern);
            ASSERT_TRUE(regex);
            regex->search("xy", 0, searched, 7);
            EXPECT_EQ(Regex::known(regex->search_state(), 0, asked, 7), known);
        }
    }

    // A search bounded by a limit may leave out a match beyond it; what it learnt must not pass for the whole text.
    TEST(Regex, ASearchUpToALimitAnswersOnlyForItsWindow)
    {
        auto regex = compile("=>");
        ASSERT_NE(regex, nullptr);
        std::string const text = "a b => c => d";
        EXPECT_FALSE(regex->search(text, 0, {}, 3, 2)); // no '=' up to position 2
        EXPECT_EQ(Regex::known(regex->search_state(), 0, {}, 3), Known::nothing);
        EXPECT_FALSE(regex->search(text, 1, {}, 3, 2)); // answered by the window already searched
        auto const* whole = regex->search(text, 1, {}, 3);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->begin(), 4U);
        ASSERT_EQ(Regex::known(regex->search_state(), 2, {}, 3), Known::match);
        EXPECT_EQ(regex->last_match().begin(), 4U);
        EXPECT_EQ(regex->search_state().bound, 4U);
        // The known match lies behind the start; another text.
        EXPECT_EQ(Regex::known(regex->search_state(), 5, {}, 3), Known::nothing);
        EXPECT_EQ(Regex::known(regex->search_state(), 2, {}, 4), Known::nothing);
        EXPECT_EQ(regex->search(text, 5, {}, 3)->begin(), 9U);
        EXPECT_FALSE(regex->search(text, 10, {}, 3));
        EXPECT_EQ(Regex::known(regex->search_state(), 11, {}, 3), Known::no_match);
        // A window one wider than the one searched reaches a match right past it.
        EXPECT_FALSE(regex->search(text, 0, {}, 5, 3));
        auto const* wider = regex->search(text, 1, {}, 5, 4);
        ASSERT_TRUE(wider);
        EXPECT_EQ(wider->begin(), 4U);
    }

    // A table keeps the search states of its patterns side by side: a pattern told to keep its state elsewhere goes
    // on from what it knew, and what an earlier search tells is read from the state alone.
    TEST(Regex, KeepsItsSearchStateWhereItIsTold)
    {
        auto regex = compile("=>");
        auto anchored = compile("\\G=>");
        ASSERT_TRUE(regex && anchored);
        std::string const text = "a => b => c";
        ASSERT_EQ(regex->search(text, 0, {}, 7)->begin(), 2U);
        SearchState kept;
        regex->keep_search_state_in(kept);
        EXPECT_EQ(&regex->search_state(), &kept);
        EXPECT_EQ(Regex::known(kept, 1, {}, 7), Known::match);
        EXPECT_EQ(kept.bound, 2U);
        EXPECT_EQ(Regex::known(kept, 3, {}, 7), Known::nothing); // the match lies behind the start
        ASSERT_EQ(regex->search(text, 3, {}, 7)->begin(), 7U);
        EXPECT_EQ(Regex::known(kept, 5, {}, 7), Known::match);
        EXPECT_EQ(kept.bound, 7U);
        EXPECT_EQ(&regex->last_match(), regex->search(text, 5, {}, 7));
        EXPECT_FALSE(regex->search(text, 8, {}, 7));
        EXPECT_EQ(Regex::known(kept, 9, { true, true }, 7), Known::no_match);
        EXPECT_EQ(Regex::known(kept, 9, {}, 8), Known::nothing); // another text
        // \G holds only where a search starts: what such a pattern found tells nothing of another start.
        SearchState anchored_kept;
        anchored->keep_search_state_in(anchored_kept);
        ASSERT_EQ(anchored->search(text, 2, { false, true }, 7)->begin(), 2U);
        EXPECT_EQ(Regex::known(anchored_kept, 2, { false, true }, 7), Known::nothing);
    }

    // A search bounded by a limit stops there on PCRE2 too: from each start of one text, a search up to each limit and
    // then over the whole rest find what a search of every position finds, whatever the earlier windows learnt.
    TEST(Regex, SearchesUpToEachLimitOverOneText)
    {
        char const* const patterns[] = { "=>", "\\w+\\(", "(?<=\\()\\w+", "\\d+(?=;)|\\bnew\\b" };
        std::string const text = "a = b(c) => new d(e); f => 42;";
        std::uint64_t generation = 0;
        for (auto const* pattern : patterns) {
            auto every_position = compile(std::string("(?:") + pattern + ")|(?!)");
            ASSERT_NE(every_position, nullptr);
            for (std::size_t width = 0; width <= 4; ++width) {
                auto regex = compile(pattern);
                ASSERT_NE(regex, nullptr);
                ++generation;
                for (std::size_t start = 0; start <= text.size(); ++start) {
                    SCOPED_TRACE(std::string(pattern) + " from " + std::to_string(start) + " up to "
                        + std::to_string(start + width));
                    auto const* expected = every_position->search(text, start, {}, 0);
                    expect_found_up_to(
                        regex->search(text, start, {}, generation, start + width), expected, start + width);
                    auto const* whole = regex->search(text, start, {}, generation);
                    ASSERT_EQ(whole != nullptr, expected != nullptr);
                    if (whole != nullptr) {
                        EXPECT_EQ(whole->groups[0], expected->groups[0]);
                    }
                }
            }
        }
    }

    // "(?<q>[ab])-\g<q>" calls its group after matching it: the group holds the span of the call whenever anyone
    // reads it, whichever reader came first and whether or not the pattern was searched before.
    TEST(Regex, AReadGroupCalledFromOutsideHoldsTheSpanOfTheCall)
    {
        struct Case {
            char const* pattern;
            std::vector<GroupsRead> readers; // told in turn, each followed by a search
            bool group_read;
        };
        Case const cases[] = {
            { "(?<q>[ab])-\\g<q>", {}, true }, // never told: every group counts as read
            { "(?<q>[ab])-\\g<q>", { { 1 } }, true },
            { "(?<q>[ab])-\\g<q>", { { 0 }, { 1 } }, true },
            { "(?<q>[ab])-\\g<q>", { {}, { 2 }, { 1 } }, true },
            { "(?<q>[ab])-\\g<q>", { { 0 } }, false },
            // \G holds where the search starts, not where the match begins.
            { "\\G[ab]-[ab]x?|(?<q>[ab])-\\g<q>", { { 1 } }, true },
        };
        std::string const text = "x a-bx";
        for (auto const& [pattern, readers, group_read] : cases) {
            SCOPED_TRACE(pattern);
            auto regex = compile(pattern);
            ASSERT_NE(regex, nullptr);
            for (auto const& read : readers) {
                regex->reads_only(read);
                ASSERT_TRUE(regex->search(text, 0, { false, true }, 0));
            }
            auto const* match = regex->search(text, 0, { false, true }, 0);
            ASSERT_TRUE(match);
            EXPECT_EQ(match->groups[0], std::make_pair(std::size_t { 2 }, std::size_t { 5 }));
            if (group_read) {
                EXPECT_EQ(match->groups[1], std::make_pair(std::size_t { 4 }, std::size_t { 5 }));
            }
        }
    }

    // A pattern whose calls may set a read group that PCRE2 restores after the call still searches on PCRE2, and
    // takes the groups from this engine where the text from the match's begin holds what such a group's span holds:
    // every group is this engine's own, from every start, whether a call set it or not.
    TEST(Regex, AGroupACallMaySetHoldsThisEnginesSpan)
    {
        struct Case {
            char const* pattern;
            std::vector<std::string> texts;
        };
        Case const cases[] = {
            { "(<(?:(/\\*)|[^<>/]|\\g<1>)*>)", { "<a</*x>b>", "</*><<c>>", "<a<b>c> <d> /*", "x/* <a<b>>" } },
            { "(?:\\w+(<(?:[^<>]|\\g<3>)*>)?::)*(\\w+)(<(?:(/\\*)|[^<>/]|\\g<3>)*>)?\\(",
                { "a<b>::f(", "a<b>::f<c>(", "f</*x*/<y>>(", "f<<y>/*>(", "a::f( x<y>", "a::b::f(" } },
            { "\\g<1>-(x(y)?)", { "xy-x", "x-x", "xy-xy", "x-x y" } },
            { "(x|a(b\\g<1>)|c\\g<1>)", { "cabx", "abx cx" } },
            { "\\g<1>-(x)?", { "x-x", "x-", "x-y x" } },
            { "(?:\\g<1>-(x)?)*", { "x-x-", "x-xx-", "x-x" } },
            { "(?:(\\d)-|\\g<1>=)+", { "1-2=", "1-2=3-", "1=2-" } },
            { "(?<q>[ab])-\\g<q>", { "a-b", "b-b x" } },
            { "(?m)\\g<1>(.)?", { "\n", "\nx" } }, // a dot that takes a line feed
            // A call of the group only for a template inside a template before it.
            { "(?:\\w+<(?:[^<>]|\\g<1>)*>::)*\\w+(<(?:[^<>]|\\g<1>)*>)?\\(",
                { "a<b>::f(", "a<b<c>>::f(", "a<b<c>>::f<d>(" } },
        };
        for (auto const& [pattern, texts] : cases) {
            auto regex = compile(pattern);
            ASSERT_NE(regex, nullptr);
            OnigurumaReference oniguruma(pattern);
            for (auto const& text : texts) {
                for (std::size_t start = 0; start <= text.size(); ++start) {
                    SCOPED_TRACE(std::string(pattern) + " in \"" + text + "\" from " + std::to_string(start));
                    auto const* found = regex->search(text, start, { true, true }, 0);
                    auto const expected = oniguruma.search(text, start);
                    ASSERT_EQ(found != nullptr, expected.has_value());
                    if (found == nullptr)
                        continue;
                    Spans spans;
                    for (auto const& [begin, end] : found->groups) {
                        spans.emplace_back(begin == Match::npos ? -1 : static_cast<long>(begin),
                            end == Match::npos ? -1 : static_cast<long>(end));
                    }
                    EXPECT_EQ(spans, *expected);
                }
            }
        }
    }

    // A case-insensitive class of every letter and every character past ASCII also matches what its characters fold
    // into (ß matching "ss", ﬁ "fi"): standing alone it finds the match where this engine does.
    TEST(Regex, AFoldingClassStandingAloneMatchesTheTextsItsCharactersFoldInto)
    {
        char const* const patterns[] = { "(?i)[_a-z[^\\x00-\\x7F]]\\(", "(?i)(?:x|[a-z[^\\x00-\\x7f]])\\(",
            "(?i)[-a-z[^\\x00-\\x7F]](?:[a-z[^\\x00-\\x7F]]|-)?\\(" };
        for (auto const* pattern : patterns) {
            auto regex = compile(pattern);
            ASSERT_NE(regex, nullptr);
            OnigurumaReference oniguruma(pattern);
            for (std::string const text : { "ss(", "st(", "\ufb01(", "\u00df(", "a-ss(" }) {
                SCOPED_TRACE(std::string(pattern) + " in \"" + text + "\"");
                auto const* found = regex->search(text, 0, { true, true }, 0);
                auto const expected = oniguruma.search(text, 0);
                ASSERT_TRUE(expected);
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(static_cast<long>(found->begin()), (*expected)[0].first);
                EXPECT_EQ(static_cast<long>(found->end()), (*expected)[0].second);
            }
        }
    }

    // Searches `regex` in `text` from every start, each match and its groups checked against Oniguruma's own
    // search; the number of matches.
    std::size_t matches_as_the_reference(
        Regex& regex, OnigurumaReference& reference, std::string const& text, std::uint64_t generation)
    {
        std::size_t matches = 0;
        for (std::size_t start = 0; start <= text.size(); ++start) {
            SCOPED_TRACE("\"" + text + "\" from " + std::to_string(start));
            auto const* found = regex.search(text, start, {}, generation);
            auto const expected = reference.search(text, start);
            EXPECT_EQ(found != nullptr, expected.has_value());
            if (found == nullptr || !expected)
                continue;
            ++matches;
            Spans spans;
            for (auto const& [begin, end] : found->groups) {
                spans.emplace_back(begin == Match::npos ? -1 : static_cast<long>(begin),
                    end == Match::npos ? -1 : static_cast<long>(end));
            }
            EXPECT_EQ(spans, *expected);
        }
        return matches;
    }

    // Patterns left to Oniguruma (PCRE2 refuses them) with classes that span the whole of Unicode, searched in text of
    // ASCII alone, then in text with letters, digits and spaces past ASCII, then in ASCII again: every match and group
    // as the engine compiled as the reference compiles it gives them, from every start, whether the pattern asks the
    // text's shared facts or reads the text itself.
    TEST(Regex, PatternsOnTheEngineMatchAsItDoesInTextWithAndWithoutCharactersPastAscii)
    {
        char const* const patterns[] = {
            "(?x) ([[:alpha:]]+) \\s* (\\d+) \\b", // extended mode
            "[\\w&&[^\\d]]+\\s+[[:upper:]&&[^Q]]", // class intersections
            "(?<n>\\w)\\k<n>\\W", // a named back-reference
            "\\b(?:alpha|beta|gamma|delta|epsilon|zeta|eta|theta|\\w+\\d)\\b", // words tried where one begins
            "(?<=\\s)[[:word:]]+(?=[[:space:]])|\\K\\p{Alpha}\\D",
            // POSIX brackets beside a range's `-`, in negated and nested classes, negated themselves
            "(?<n>[[:alpha:]])\\k<n>[^[:alnum:]_]+[[:digit:]-]",
            "[[:upper:][:digit:]&&[^Q]]+[[:^alpha:]][x[:xdigit:][:lower:]]",
        };
        std::string const texts[] = {
            "alpha 12 Def\tQx beta5 zeta aa. b2",
            "\u00e9t\u00e9 12 \u00dcn\u00efcode\u00a0x \u0663\u0664 \u0434\u043e\u043c7 \u00e9\u00e9! 4 Theta",
            "gamma 3 ab_c\u000bQ Z cc+ -7",
        };
        for (bool const shared : { false, true }) {
            for (auto const* pattern : patterns) {
                SCOPED_TRACE(std::string(pattern) + (shared ? ", facts shared" : ""));
                std::string errors;
                auto regex = Regex::compile_when_searched(pattern, errors);
                ASSERT_FALSE(regex.is_error());
                TextFacts facts;
                if (shared)
                    regex.value()->share_text_facts(facts);
                OnigurumaReference reference(pattern);
                ASSERT_TRUE(reference.compiled());
                std::uint64_t generation = 0;
                std::size_t matches = 0;
                for (auto const& text : texts)
                    matches += matches_as_the_reference(*regex.value(), reference, text, ++generation);
                EXPECT_GT(matches, 0U);
                EXPECT_EQ(errors, "");
            }
        }
    }

    // Lists of eight words or more spelt for Oniguruma with the words of one first letter gathered behind it, wherever
    // such a list stands alone in a group (a look-ahead guarding names, a capturing group whose earlier words are
    // prefixes of later ones, a named group before an atomic one, a look-ahead inside a group): as compiled by the
    // reference, the spelt pattern gives every match and group the pattern does, from every start, in text with and
    // without characters past ASCII. Lists in look-behinds, case-insensitive ones, short ones and lists whose words
    // all open otherwise are left as they are; brackets and bars in classes or escaped are no groups or words.
    TEST(Regex, WordListsGatheredByFirstLetterMatchAsTheyDid)
    {
        struct Case {
            char const* pattern;
            bool gathered;
        };
        Case const cases[] = {
            { "(?!\\b(?:const|constexpr|case|class|char|int|inline|if|do|double|delete)\\b)([A-Za-z_]\\w*)", true },
            { "(inline|int|in|double|do|delete|default|dynamic|if)(\\w*)", true },
            { "(?<kw>for|foreach|final|finally|float|from|function|fn)\\s*+(?>\\w+|\\()", true },
            { "((?!(?:new|null|nil|not|none|nan|no|nonlocal)\\b)\\w+)\\s*(?=[(=])", true },
            { "[|(]\\b(?:alpha|beta|gamma|delta|epsilon|zeta|eta|theta)\\b\\|?", true },
            { "\\((?:ab|ac|ad|ae|af|ag|ah|ai)\\)|[a-c&&[^b]]+", true },
            { "(?<=\\b(?:int|if|in|inline|is|it|id|ix))\\s+\\w+", false },
            { "(?i)\\b(?:select|set|sum|from|fetch|float|where|when)\\b", false },
            { "\\b(?:do|double|delete|default|dynamic|in|int)\\b", false },
            { "\\b(?:alpha|beta|gamma|delta|epsilon|zeta|iota|theta)\\b", false },
            { "\\\\(?:do|double|delete|default|dynamic|in|int|inline)\\|x", true },
        };
        std::string const texts[] = {
            "int doubled = do_it(); if (x) delete p; inline case class nil nonlocal(y) = none",
            "for (final x) foreach f(y) finally{ fn( function float from",
            "(ab) (ai) |alpha |epsilon| eta theta| zeta aaccb \\double|x \\in|",
            "\u00e9t\u00e9 = int \u0434\u043e\u043c(1) if\u00a0in inline\u00e9 no\u00df (ah) \u00fcdefault",
        };
        for (auto const& [pattern, gathered] : cases) {
            SCOPED_TRACE(pattern);
            auto const spelt = with_words_gathered(pattern);
            ASSERT_EQ(spelt.has_value(), gathered) << (spelt ? *spelt : std::string());
            if (!spelt)
                continue;
            EXPECT_NE(*spelt, pattern);
            OnigurumaReference reference(pattern);
            OnigurumaReference gathered_reference(*spelt);
            ASSERT_TRUE(reference.compiled());
            ASSERT_TRUE(gathered_reference.compiled()) << *spelt;
            std::size_t matches = 0;
            for (auto const& text : texts) {
                for (std::size_t start = 0; start <= text.size(); ++start) {
                    auto const expected = reference.search(text, start);
                    EXPECT_EQ(gathered_reference.search(text, start), expected) << *spelt << " from " << start;
                    matches += expected ? 1 : 0;
                }
            }
            EXPECT_GT(matches, 0U);
        }
    }

    // A long pattern with a list of keywords that the translation for PCRE2 refuses (a class intersection), searched
    // on Oniguruma compiled with its words gathered: every match and group as the reference gives them from every
    // start, in text with and without characters past ASCII, and up to limits a few bytes past each start.
    TEST(Regex, ALongPatternWithGatheredWordsOnTheEngineFindsWhatTheReferenceFinds)
    {
        std::string pattern = "(?!\\b(?:";
        for (auto const* word : { "const", "constexpr", "case", "class", "char", "co_await", "int", "inline", "if",
                 "do", "double", "delete", "default", "new", "noexcept", "namespace", "not", "return", "register" })
            pattern += std::string(word) + "|";
        pattern.back() = ')';
        pattern += "\\b)([[\\w]&&[^\\d]][\\w]*)\\s*+(\\()?";
        while (pattern.size() < 300)
            pattern += "(?:/\\*(?:[^*]|\\*(?!/))*\\*/)?";
        ASSERT_TRUE(with_words_gathered(pattern));
        std::string const texts[] = {
            "int doubled = do_it(); if (x) delete p; return value(1) /* c */",
            "constexpr auto \u00e9t\u00e9 = new caf\u00e9(2); register noexcept(namespace_x)",
        };
        OnigurumaReference reference(pattern);
        ASSERT_TRUE(reference.compiled());
        std::string errors;
        auto regex = Regex::compile_when_searched(pattern, errors);
        ASSERT_FALSE(regex.is_error());
        std::uint64_t generation = 0;
        std::size_t matches = 0;
        for (auto const& text : texts)
            matches += matches_as_the_reference(*regex.value(), reference, text, ++generation);
        EXPECT_GT(matches, 0U);
        for (std::size_t const reach : { std::size_t { 0 }, std::size_t { 3 } }) {
            for (auto const& text : texts) {
                auto bounded = Regex::compile_when_searched(pattern, errors);
                ASSERT_FALSE(bounded.is_error());
                ++generation;
                for (std::size_t start = 0; start <= text.size(); ++start) {
                    SCOPED_TRACE(text + " from " + std::to_string(start) + " reaching " + std::to_string(reach));
                    auto const expected = reference.search(text, start);
                    auto const* found = bounded.value()->search(text, start, {}, generation, start + reach);
                    if (!expected || static_cast<std::size_t>((*expected)[0].first) > start + reach) {
                        if (found != nullptr) {
                            ASSERT_TRUE(expected);
                            EXPECT_EQ(static_cast<long>(found->begin()), (*expected)[0].first);
                        }
                        continue;
                    }
                    ASSERT_NE(found, nullptr);
                    EXPECT_EQ(static_cast<long>(found->begin()), (*expected)[0].first);
                    EXPECT_EQ(static_cast<long>(found->end()), (*expected)[0].second);
                }
            }
        }
        EXPECT_EQ(errors, "");
    }

    // A long pattern that went on to PCRE2's machine code, told so by the cache of its syntax, is compiled for it at
    // once the next time, without Oniguruma: every match and group as Oniguruma's own search gives them, from every
    // start, over text with and without characters past ASCII. A pattern that never went there is told apart.
    TEST(Regex, ALongPatternKnownToGoToTheMachineCodeFindsWhatTheEngineFinds)
    {
        std::string pattern = "(\\w+)\\s*(=)\\s*(?:(\\d+)|(";
        for (int kind = 0; pattern.size() < 600; ++kind)
            pattern += "kind" + std::to_string(kind) + "|";
        pattern += "none))(?=\\s*[;,)]|$)";
        std::string const texts[]
            = { "a = 12; b=kind7, c = none) d = kind", "\u00e9t\u00e9 = kind12; x=kind3 y = 4", "q = nothing" };
        PatternCache cache;
        OnigurumaReference reference(pattern);
        ASSERT_TRUE(reference.compiled());
        std::uint64_t generation = 0;
        for (int use = 0; use < 3; ++use) {
            SCOPED_TRACE("use " + std::to_string(use));
            std::string errors;
            auto regex = Regex::compile_when_searched(pattern, errors, &cache);
            ASSERT_FALSE(regex.is_error());
            std::size_t matches = 0;
            for (auto const& text : texts)
                matches += matches_as_the_reference(*regex.value(), reference, text, ++generation);
            EXPECT_GT(matches, 0U);
            EXPECT_EQ(errors, "");
            // Searched enough on the first use to go on to the machine code (builds with assertions move a long
            // pattern there on its first search).
            EXPECT_TRUE(cache.went_to_machine_code(pattern));
        }
        EXPECT_FALSE(cache.went_to_machine_code("(\\w+)"));
    }

    // A long pattern whose translation and compiled code an earlier use kept, which did not go on to the machine code
    // then, is searched by PCRE2 from that code, decoded, in place of Oniguruma, and goes on to the machine code once
    // its searches repay that, which the cache is told: every match and group as Oniguruma's own search gives them,
    // from every start, over text with and without characters past ASCII, on that use and the next.
    TEST(Regex, ALongPatternWhoseCodeWasKeptFindsWhatTheEngineFinds)
    {
        std::string pattern = "(\\w+)\\s*(:=|=)\\s*(?:(\\d+)|(";
        for (int kind = 0; pattern.size() < 600; ++kind)
            pattern += "state" + std::to_string(kind) + "|";
        pattern += "none))(?=\\s*[;,)]|$)";
        std::string line;
        for (int step = 0; step < 12; ++step)
            line += "v" + std::to_string(step) + " := state" + std::to_string(step * 7) + "; w=" + std::to_string(step)
                + ", ";
        std::string const texts[] = { line, "\u00e9t\u00e9 = state12; x:=state3 y = 4", "q = nothing" };
        test_support::TemporaryFolder folder;
        auto const path = folder.path() / "grammar.patterns";
        {
            auto cache = PatternCache::open(path, 42);
            cache->want_code_for(pattern);
            ASSERT_FALSE(cache->write().is_error());
        }
        OnigurumaReference reference(pattern);
        ASSERT_TRUE(reference.compiled());
        std::uint64_t generation = 0;
        for (int use = 0; use < 2; ++use) {
            SCOPED_TRACE("use " + std::to_string(use));
            auto cache = PatternCache::open(path, 42);
            ASSERT_TRUE(cache->holds_compiled_code_for(pattern));
            EXPECT_EQ(cache->went_to_machine_code(pattern), use > 0);
            std::string errors;
            auto regex = Regex::compile_when_searched(pattern, errors, cache.get());
            ASSERT_FALSE(regex.is_error());
            std::size_t matches = 0;
            for (auto const& text : texts)
                matches += matches_as_the_reference(*regex.value(), reference, text, ++generation);
            EXPECT_GT(matches, 24U);
            EXPECT_EQ(errors, "");
            EXPECT_TRUE(cache->went_to_machine_code(pattern));
            ASSERT_FALSE(cache->write(true).is_error());
        }
    }

    TEST(Regex, ReportsAPatternTheEngineRejects)
    {
        auto regex = Regex::compile("(a");
        ASSERT_TRUE(regex.is_error());
        EXPECT_NE(regex.error().message.find("(a"), std::string::npos);
    }

    // A long alternation of words (over 4 KB, as grammars list property names), tried where the word check finds a
    // word, first by Oniguruma, then by PCRE2's JIT once searched often enough: every match and group as Oniguruma's
    // own search gives it, from every start, pass after pass.
    TEST(Regex, FindsTheWordsOfALongListAsTheEngineDoes)
    {
        std::vector<std::string> words;
        for (auto const* prefix : { "all", "back", "col", "border", "font", "grid", "line", "max", "min", "over", "pad",
                 "text", "trans", "word", "z" }) {
            for (auto const* suffix :
                { "-left-start", "-left", "-right", "-top", "-bottom", "-start", "-end", "-inline", "-block", "-size",
                    "-style", "-width", "-color", "-image", "-auto", "-all", "-none", "", "-inline-size", "-block-size",
                    "-x", "-y", "-radius", "-origin", "-clip", "-repeat", "-position", "-attachment", "-blend-mode",
                    "-gap", "-rule", "-span", "-count", "-fill", "-area", "-flow", "-template" })
                words.push_back(std::string(prefix) + suffix);
        }
        std::string pattern = "\\b(";
        for (auto const& word : words)
            pattern += word + (&word == &words.back() ? ")\\b" : "|");
        ASSERT_GT(pattern.size(), 4'096U);
        std::string errors;
        auto regex = Regex::compile_when_searched(pattern, errors);
        ASSERT_FALSE(regex.is_error());
        OnigurumaReference reference(pattern);
        ASSERT_TRUE(reference.compiled());
        std::string const text = "border-left-start: 1px; font-size-x auto-none zfoo all-left-startx line-end-color "
                                 "text trans-inline-block backgrounds grid- z-area-z \u00e9col-gap max-";
        std::uint64_t generation = 0;
        for (int pass = 0; pass < 4; ++pass) {
            for (std::size_t start = 0; start <= text.size(); ++start) {
                SCOPED_TRACE("pass " + std::to_string(pass) + " from " + std::to_string(start));
                auto const* found = regex.value()->search(text, start, {}, ++generation);
                auto const expected = reference.search(text, start);
                ASSERT_EQ(found != nullptr, expected.has_value());
                if (found == nullptr)
                    continue;
                ASSERT_EQ(found->groups.size(), expected->size());
                for (std::size_t group = 0; group < found->groups.size(); ++group) {
                    auto const [begin, end] = (*expected)[group];
                    EXPECT_EQ(found->groups[group],
                        begin < 0 ? std::make_pair(Match::npos, Match::npos)
                                  : std::make_pair(static_cast<std::size_t>(begin), static_cast<std::size_t>(end)));
                }
            }
        }
        EXPECT_EQ(errors, "");
    }

    // Patterns PCRE2 takes on their first search, a short one or a long case-insensitive one, are searched by
    // PCRE2's interpreter at first and by its machine code once searched enough: every match and group as
    // Oniguruma's own search gives it, from every start, pass after pass.
    TEST(Regex, PatternsPcre2TakesAtOnceFindWhatTheEngineFindsBeforeAndAfterTheirMachineCode)
    {
        std::string long_folding = "(?i)\\b(";
        for (auto const* word : { "array", "iterator", "exception", "collator", "countable", "directory", "domain",
                 "generator", "closure", "stringable", "traversable", "serializable", "reflection", "weakmap" }) {
            for (auto const* suffix : { "", "object", "access", "interface" })
                long_folding += std::string(word) + suffix + "|";
        }
        long_folding += "[a-z\\x{7F}-\\x{10FFFF}]+_(\\d+))\\b";
        ASSERT_GT(long_folding.size(), 256U);
        // The fourth has an empty match where each "(" stands, which the machine code's own skipping of positions
        // missed; in the fifth, the machine code left the third group the span of a failed attempt.
        std::string const patterns[] = { "(\\w+)\\s*(=)\\s*(\\d+)?", "(?<=\\.)(\\w+)(\\()?",
            "\"((?:[^\"\\\\]|\\\\.)*)\"", "(?:.|)b*(?=\\()", "((?!]))(\\()|(.)*+x", long_folding };
        std::string const text = "total = 12; Iterator.next(ArrayObject) \"a \\\" b\" x=  CLOSURE caf\u00e9_42 "
                                 "Weakmap obj.call(y) countableInterface";
        for (auto const& pattern : patterns) {
            SCOPED_TRACE(pattern);
            std::string errors;
            auto regex = Regex::compile_when_searched(pattern, errors);
            ASSERT_FALSE(regex.is_error());
            OnigurumaReference reference(pattern);
            ASSERT_TRUE(reference.compiled());
            std::uint64_t generation = 0;
            std::size_t matches = 0;
            for (int pass = 0; pass < 4; ++pass) {
                for (std::size_t start = 0; start <= text.size(); ++start) {
                    SCOPED_TRACE("pass " + std::to_string(pass) + " from " + std::to_string(start));
                    auto const* found = regex.value()->search(text, start, {}, ++generation);
                    auto const expected = reference.search(text, start);
                    ASSERT_EQ(found != nullptr, expected.has_value());
                    if (found == nullptr)
                        continue;
                    ++matches;
                    ASSERT_EQ(found->groups.size(), expected->size());
                    for (std::size_t group = 0; group < found->groups.size(); ++group) {
                        auto const [begin, end] = (*expected)[group];
                        EXPECT_EQ(found->groups[group],
                            begin < 0 ? std::make_pair(Match::npos, Match::npos)
                                      : std::make_pair(static_cast<std::size_t>(begin), static_cast<std::size_t>(end)));
                    }
                }
            }
            EXPECT_GT(matches, 0U);
            EXPECT_EQ(errors, "");
        }
    }

    // A pattern that backtracks past PCRE2's match limit from the positions it tries matches nothing in that text, by
    // the interpreter and by the machine code alike, rather than running for seconds a position: repeats of empty
    // alternatives nested in repeats, which the engines' bookkeeping makes dearer at each level, before something the
    // text lacks there. Nested less deeply, the same pattern finds its match.
    std::string repeated_pattern(std::string const& part, int times)
    {
        std::string pattern;
        for (int i = 0; i < times; ++i)
            pattern += part;
        return pattern;
    }

    TEST(Regex, APatternBacktrackingPastTheMatchLimitMatchesNothing)
    {
        auto const nested = repeated_pattern("((|)*|)*", 8);
        auto const pairs = repeated_pattern("1a", 34);
        struct Case {
            std::string pattern;
            std::string text;
            std::size_t start;
            std::optional<std::pair<std::size_t, std::size_t>> match;
        };
        Case const cases[] = {
            { nested + "1\\d", pairs, 0, std::nullopt },
            { nested + "1\\d", pairs + "12", 0, std::nullopt },
            { "((|)*|)*((|)*|)*1\\d", pairs + "12", 0, std::make_pair(std::size_t { 68 }, std::size_t { 70 }) },
            // Capturing groups of empty alternatives, whose steps the machine code's limit counts only once they are
            // made to count.
            { repeated_pattern("(a|)", 22) + "\\d", std::string(40, 'a') + "1", 0, std::nullopt },
            // Where the limit is reached before a match, the search gives up; from past those positions it finds it.
            { "x|" + nested + "1\\d", pairs + "x", 0, std::nullopt },
            { "x|" + nested + "1\\d", pairs + "x", 68, std::make_pair(std::size_t { 68 }, std::size_t { 69 }) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.pattern + " in " + c.text + " from " + std::to_string(c.start));
            std::string errors;
            auto regex = Regex::compile_when_searched(c.pattern, errors);
            ASSERT_FALSE(regex.is_error());
            std::uint64_t generation = 0;
            for (int pass = 0; pass < 3; ++pass) {
                SCOPED_TRACE("pass " + std::to_string(pass));
                auto const* found = regex.value()->search(c.text, c.start, {}, ++generation);
                ASSERT_EQ(found != nullptr, c.match.has_value());
                if (found != nullptr) {
                    EXPECT_EQ(found->groups[0], *c.match);
                }
            }
            EXPECT_EQ(errors, "");
        }
    }

    // A pattern compiled on its first search finds what one compiled at once finds (where PCRE2 leaves text or groups
    // to Oniguruma too, which it then compiles), and the first pattern the engine rejects tells why once a search
    // needed the engine (a rejected variant with an anchor replaced included).
    TEST(Regex, CompiledWhenSearchedFindsTheSameAndReportsTheFirstRejectedPattern)
    {
        struct Case {
            char const* pattern;
            char const* text;
            Anchors anchors;
        };
        Case const cases[] = {
            { "(\\w+)=(\\d+)?", "a= b=22 c=3", {} }, { "\\Gx|(y)", "xy", { false, true } },
            { "\\Gx|(y)", "xy", { false, false } }, { "\\bend\\b", "the end", {} },
            { "\\bend\\b", "no match here", {} },
            { "(?i)stra(ss)e", "STRASSE und Stra\u00dfe", {} }, // a character folding into two: Oniguruma's
            { "(a)(b)\\g<1>", "xabab aba", {} }, // a read group a call may set: its groups from Oniguruma
            { "\\b(?:alpha|beta|gamma|delta|epsilon|zeta|eta|theta)\\b", "zeta beta", {} }, // words: Oniguruma's
        };
        for (auto const& [pattern, text, anchors] : cases) {
            SCOPED_TRACE(pattern);
            std::string errors;
            auto lazy = Regex::compile_when_searched(pattern, errors);
            ASSERT_FALSE(lazy.is_error());
            auto eager = compile(pattern);
            ASSERT_NE(eager, nullptr);
            std::string_view const searched = text;
            for (std::size_t start = 0; start <= searched.size(); ++start) {
                auto const* expected = eager->search(searched, start, anchors, 0);
                auto const* found = lazy.value()->search(searched, start, anchors, 0);
                ASSERT_EQ(found == nullptr, expected == nullptr) << start;
                if (found != nullptr) {
                    EXPECT_EQ(found->groups, expected->groups) << start;
                }
            }
            EXPECT_EQ(errors, "");
        }

        std::string errors;
        auto unclosed = Regex::compile_when_searched("\\G(a", errors);
        auto bracket = Regex::compile_when_searched("[b", errors);
        ASSERT_FALSE(unclosed.is_error());
        ASSERT_FALSE(bracket.is_error());
        EXPECT_EQ(errors, "") << "nothing is compiled before a search";
        // The variant without \G fails, and so does the pattern as written: the pattern is what is rejected.
        EXPECT_EQ(unclosed.value()->search("aa", 1, {}, 0), nullptr);
        EXPECT_NE(errors.find("/\\G(a/"), std::string::npos) << errors;
        EXPECT_EQ(bracket.value()->search("bb", 0, {}, 0), nullptr);
        EXPECT_EQ(errors.find("[b"), std::string::npos) << "the first rejected pattern's message stays: " << errors;

        // A search that what a match begins with (its first bytes, its words) rules out compiles nothing: a rejected
        // pattern is told only by a search that finds where a match could begin. The text holds what every match
        // requires, after the limit of the first search.
        for (auto const* rejected : { "(?:x|y)z\\p{NoSuchProperty}",
                 "\\b(?:alpha|beta|gamma|delta|epsilon|zeta|eta|theta)z\\p{NoSuchProperty}" }) {
            SCOPED_TRACE(rejected);
            std::string told;
            auto regex = Regex::compile_when_searched(rejected, told);
            ASSERT_FALSE(regex.is_error());
            std::string_view const text = "a b xz betaz";
            EXPECT_EQ(regex.value()->search(text, 0, {}, 1, 2), nullptr);
            EXPECT_EQ(told, "");
            EXPECT_EQ(regex.value()->search(text, 0, {}, 2), nullptr);
            EXPECT_NE(told.find("NoSuchProperty"), std::string::npos) << told;
        }
    }

    // A long pattern searched before it is compiled asks a shorter form of itself first (a look-ahead kept to its
    // first items): where that finds nothing, no match is reported, and the pattern is compiled only where it may
    // match. Searches from every start with and without limits, over one text each (as the tokenizer asks, the
    // starts increasing), find what the pattern compiled at once finds.
    TEST(Regex, ALongPatternFindsWhatItFindsCompiledAtOnceWhereAShorterFormRulesTextOut)
    {
        // An assignment of a function: a name, then a look-ahead over many ways to spell one, long enough that the
        // shorter form leaves most of them out.
        std::string pattern = "([$_[:alpha:]][$_[:alnum:]]*)(?=\\s*=\\s*(?:function\\b|async\\s+function\\b";
        for (int kind = 0; pattern.size() < 2'400; ++kind)
            pattern += "|\\((?:[^()]|\\([^()]*\\))*\\)\\s*(?::\\s*kind" + std::to_string(kind) + ")?\\s*=>";
        pattern += "))";
        char const* const texts[] = {
            "let total = count + 1;",
            "const f = function () {}; g = 2",
            "h = (a, (b)) : kind7 => a; x = y",
            "no assignment here",
            "w = (a) => a",
        };
        auto eager = compile(pattern);
        ASSERT_NE(eager, nullptr);
        std::uint64_t generation = 0;
        for (std::string_view const text : texts) {
            SCOPED_TRACE(text);
            // No limit, or one a few bytes past each start.
            for (std::size_t const reach : { Match::npos, std::size_t { 0 }, std::size_t { 4 } }) {
                SCOPED_TRACE(reach);
                std::string errors;
                auto lazy = Regex::compile_when_searched(pattern, errors);
                ASSERT_FALSE(lazy.is_error());
                ++generation;
                for (std::size_t start = 0; start <= text.size(); ++start) {
                    auto const limit = reach == Match::npos ? Match::npos : start + reach;
                    auto const* expected = eager->search(text, start, {}, 0);
                    auto const* found = lazy.value()->search(text, start, {}, generation, limit);
                    if (expected == nullptr
                        || (limit != Match::npos && expected->begin() > limit && found == nullptr)) {
                        EXPECT_EQ(found, nullptr) << start;
                        continue;
                    }
                    ASSERT_NE(found, nullptr) << start;
                    EXPECT_EQ(found->groups, expected->groups) << start;
                }
                EXPECT_EQ(errors, "");
            }
        }
    }

    TEST(Regex, EscapedTextMatchesItselfLiterally)
    {
        std::string const text = "a.b*c (d) [e] {f} ^$|?+\\ #-/";
        auto regex = compile("^" + escape_regex_text(text) + "$");
        ASSERT_NE(regex, nullptr);
        EXPECT_TRUE(regex->search(text, 0, {}, 0));
        EXPECT_FALSE(regex->search("aXb*c (d) [e] {f} ^$|?+\\ #-/", 0, {}, 0));
    }

} // namespace
} // namespace platform::highlight::detail
