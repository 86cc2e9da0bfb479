#include "necessary_pattern.hpp"

#include "oniguruma_reference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::highlight::detail {
namespace {

    // Where the first match at or after `start` begins, or npos.
    std::size_t first_match(OnigurumaReference& pattern, std::string const& text, std::size_t start)
    {
        auto const found = pattern.search(text, start);
        return found ? static_cast<std::size_t>(found->front().first) : std::string::npos;
    }

    struct Case {
        char const* pattern;
        std::size_t budget;
        std::vector<std::string> texts;
    };

    // Each construct the shorter form keeps, cuts or leaves out, over texts that match the pattern, match only the
    // shorter form, or neither: from every start, the shorter form's first match begins no later than the
    // pattern's, so a search it rules out has no match.
    TEST(NecessaryPattern, MatchesWhereverThePatternMatches)
    {
        Case const cases[] = {
            // A sequence cut after the budget.
            { "abc(def)+ghi(jkl|mno)pqr[st]uvw", 4,
                { "abcdefghijklpqrsuvw", "abcdefdefghimnopqrtuvw", "abcx", "xabc" } },
            // A look-ahead kept to its first items; what follows it stays.
            { "(x+)(?=\\s*=\\s*(?:function\\b|\\([^()]*\\)\\s*=>|async\\s+\\w+))y?", 12,
                { "xx = function", "x = (a) => b", "x = async f", "x = 1", "x=(", "xy = async" } },
            // A negative look-ahead and look-behinds left out.
            { "(?<=[(,])\\s*(?!if\\b|while\\b|for\\b)(\\w+)(?<!_)\\s*:\\s*(?:number|string|boolean)", 6,
                { "(a: number", ", if: string", "(iffy: number", "(w: string", "(fo: boolean", "(x_: boolean",
                    "a: number", "(b : string)" } },
            // An optional item first: either it or what follows.
            { "(?:(async)\\s+)?(function)\\s*\\*?\\s*(\\w+)\\s*\\((?:[^()]|\\([^()]*\\))*\\)", 5,
                { "async function f()", "function *g(a, (b))", "async  x", "fun f()", "async function" } },
            // Optional items at the end of what is kept, a repeat of at least one, an atomic group, options.
            { "(?>ab|a)c+(?i:de)*f?(gh){2,3}ij(?:kl)*mnopqrstuvwxyz", 6,
                { "abccDEdefghghij", "acghghgh", "ac", "abcgh", "xxabcccfghghijklmn" } },
            // Alternatives at the top and in groups, classes with classes inside, escapes, several bytes.
            { "[$_[:alpha:]][$_[:alnum:]]*\\s*=>|\\p{Lu}\\x{41}+[\\[\\]{}]|caf\u00e9+\\s*\\{a{2,}b\\}|a{b", 3,
                { "name => x", "\u00c9AA[", "caf\u00e9\u00e9 {aab}", "a{b", "AAA", "=> x" } },
        };
        for (auto const& [pattern, budget, texts] : cases) {
            SCOPED_TRACE(pattern);
            auto const cut = necessary_pattern(pattern, budget);
            ASSERT_TRUE(cut);
            SCOPED_TRACE(*cut);
            EXPECT_LE(cut->size() * 2, std::string_view(pattern).size());
            OnigurumaReference whole(pattern);
            OnigurumaReference shorter(*cut);
            ASSERT_TRUE(whole.compiled());
            ASSERT_TRUE(shorter.compiled());
            for (auto const& text : texts) {
                SCOPED_TRACE(text);
                for (std::size_t start = 0; start <= text.size(); ++start)
                    EXPECT_LE(first_match(shorter, text, start), first_match(whole, text, start)) << start;
            }
        }
    }

    // The shorter form rules out text that the pattern's look-ahead would reject only after its first items: an
    // assignment of something other than a function.
    TEST(NecessaryPattern, RulesOutTextThePatternRejects)
    {
        std::string const pattern = "([a-z]+)(?=\\s*=\\s*(?:function\\b|\\((?:[^()]|\\([^()]*\\))*\\)\\s*(?::\\s*\\w+)?"
                                    "\\s*=>|async\\s+(?:function\\b|\\((?:[^()]|\\([^()]*\\))*\\)\\s*=>)))";
        auto const cut = necessary_pattern(pattern, 24);
        ASSERT_TRUE(cut);
        OnigurumaReference shorter(*cut);
        ASSERT_TRUE(shorter.compiled());
        EXPECT_EQ(first_match(shorter, "let total = count + 1;", 0), std::string::npos) << *cut;
        EXPECT_EQ(first_match(shorter, "n = [1, 2]", 0), std::string::npos) << *cut;
        EXPECT_EQ(first_match(shorter, "let f = function () {}", 0), 4U) << *cut;
    }

    // What the reading does not follow, or a form not much shorter than the pattern, gives nothing.
    TEST(NecessaryPattern, GivesNothingForWhatItDoesNotFollow)
    {
        for (auto const* pattern : { "(a+)b+c+d+e+\\1", "\\Gabcdefghijkl", "ab\\Kcdefghijkl", "\\Aabcdefghijkl",
                 "(?<n>a)bcdefghij\\k<n>", "(a)bcdefghij\\g<1>", "(?i)abcdefghijkl", "ab(?i)cdefghijkl",
                 "(?x) a b c d e f g h", "abcdef(?~ghijkl)", "(a)?(?(1)bcdefghij|klmnopqrs)", "abcdefghij(kl",
                 "abcdefghij)kl", "[abcdefghijkl", "abcdefgh{2,3}?ijkl" }) {
            SCOPED_TRACE(pattern);
            EXPECT_FALSE(necessary_pattern(pattern, 2));
        }
        EXPECT_FALSE(necessary_pattern("abcdefghijkl", 12)) << "all of it fits";
        EXPECT_FALSE(necessary_pattern("abcdefghijklmnop|", 2)) << "an alternative of nothing matches everywhere";
    }

} // namespace
} // namespace platform::highlight::detail
