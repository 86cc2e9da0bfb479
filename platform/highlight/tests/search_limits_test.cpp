#include "search_limits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::highlight::detail {
namespace {

    std::string repeated(std::string const& text, int times)
    {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    }

    // Patterns whose alternations combine in more ways than the machine code's match limit sees are left to the
    // interpreter; what is never backtracked into, and what only looks like a group or an alternation, adds no ways.
    TEST(MachineCodeCounts, OnlyWhereAlternationsCombineInFewWays)
    {
        struct Case {
            char const* name;
            std::string pattern;
            bool counts;
        };
        Case const cases[] = {
            { "a keyword list", "\\b(if|else|while|for|do|return)\\b", true },
            { "sixteen two-way groups", repeated("(a|b)", 16), true },
            { "seventeen two-way groups", repeated("(a|b)", 17), false },
            { "optional groups", repeated("(a)?", 17), false },
            { "capturing groups of empty alternatives", repeated("(a|)", 22) + "\\d", false },
            { "nested repeats of empty alternatives", repeated("((|)*|)*", 8) + "1\\d", false },
            { "atomic groups", repeated("(?>a|)", 22) + "\\d", true },
            { "look-aheads", repeated("(?=a|)", 22) + "\\d", true },
            { "possessive repeats", repeated("(a|)?+", 22) + "\\d", true },
            // What only looks like a group or an alternation leaves seventeen two-way groups whole.
            { "parentheses and bars in classes", repeated("(a|b[)|(])", 17), false },
            { "escaped parentheses and bars", repeated("(a|\\)\\|\\()", 17), false },
            { "a class beginning with a bracket", repeated("(a|[]|)])", 17), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(machine_code_counts(c.pattern), c.counts) << c.pattern;
        }
    }

    // The match and every group of one search, by PCRE2's interpreter; empty when the pattern does not compile.
    std::vector<PCRE2_SIZE> search(std::string const& pattern, std::string const& subject)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
            PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE, &error, &offset, nullptr);
        if (code == nullptr)
            return {};
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
        int const found
            = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
        std::vector<PCRE2_SIZE> spans { static_cast<PCRE2_SIZE>(found) };
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(data);
        for (std::uint32_t i = 0; found > 0 && i < 2 * pcre2_get_ovector_count(data); ++i)
            spans.push_back(ovector[i]);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
        return spans;
    }

    // Made to count its steps, or with its capturing groups repeated possessively set apart, a pattern finds the same
    // match with the same groups: named groups, conditions, look-behinds, back-references and classes holding
    // parentheses keep their meaning.
    TEST(BoundedPattern, FindsWhatThePatternFinds)
    {
        auto const prefix = repeated("(a|)", 17);
        struct Case {
            std::string pattern;
            std::string subject;
        };
        Case const cases[] = {
            { prefix + "(?<word>b|c)+\\k<word>", "aaabcc" },
            { prefix + "(?'q'x|y)(?(q)z|w)", "aaxz" },
            { prefix + "(?<=a|^)(d|e)(?P<n>[(|)]|f)", "aad|" },
            { prefix + "((?:g|h)|(i))\\2?", "aahi" },
            { prefix + "(?i:(J|K))(?=l|m)", "aakm" },
            { "((?!]))(\\()|(.)*+x", "d(" },
            { prefix + "(n|(o))*+p", "aanop" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.pattern);
            auto const bounded = bounded_pattern(c.pattern);
            EXPECT_NE(bounded, c.pattern);
            auto const expected = search(c.pattern, c.subject);
            ASSERT_FALSE(expected.empty());
            EXPECT_GT(expected.front(), 0U);
            EXPECT_EQ(search(bounded, c.subject), expected) << bounded;
        }
        // A pattern the machine code counts is left as it is.
        EXPECT_EQ(bounded_pattern("(a|b)(?<c>d|e)"), "(a|b)(?<c>d|e)");
    }

    // What is made to count its steps counts each failed branch once: a search that backtracks through every group
    // from one position (seventeen in a row, each matching before the end fails) stays far within the match limit and
    // goes on to the match at a later position, by the interpreter and by the machine code alike. A step that itself
    // gave way on a failure would try the rest of its branch again at the same place, doubling the work at each group.
    TEST(BoundedPattern, CountsEachFailedBranchOnce)
    {
        auto const pattern = repeated("(a|b)", 17) + "c";
        ASSERT_FALSE(machine_code_counts(pattern));
        auto const subject = std::string(17, 'a') + "d" + std::string(17, 'b') + "c";
        pcre2_code* code = compile_bounded(pattern);
        ASSERT_NE(code, nullptr);
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
        pcre2_match_context* context = bounded_match_context();
        auto const* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
        for (bool const machine_code : { false, true }) {
            SCOPED_TRACE(machine_code ? "machine code" : "interpreter");
            if (machine_code) {
                ASSERT_EQ(pcre2_jit_compile(code, PCRE2_JIT_COMPLETE), 0);
            }
            int const found = machine_code ? pcre2_jit_match(code, text, subject.size(), 0, 0, data, context)
                                           : pcre2_match(code, text, subject.size(), 0, 0, data, context);
            EXPECT_GT(found, 0);
            if (found > 0) {
                EXPECT_EQ(pcre2_get_ovector_pointer(data)[0], 18U);
            }
        }
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }

} // namespace
} // namespace platform::highlight::detail
