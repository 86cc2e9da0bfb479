#include "regex.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <regex.h>

#include <string>

namespace platform::highlight::detail {
namespace {

    // The engine's library exports POSIX regcomp/regexec of its own, with another regex_t and other flag values. Once
    // the highlighter has loaded it, the C library's versions must still be the ones every other caller gets.
    TEST(Oniguruma, LoadsTheEngineWithoutTakingOverThePosixRegexFunctions)
    {
        auto regex = Regex::compile("(\\w+)=(\\d+)");
        ASSERT_FALSE(regex.is_error()) << regex.error().message;
        auto const* match = regex.value()->search("  key=42", 0, {}, 0);
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(match->begin(), 2U);

        EXPECT_EQ(dlsym(RTLD_DEFAULT, "onig_new"), nullptr);
        EXPECT_EQ(dlsym(RTLD_DEFAULT, "OnigEncodingUTF8"), nullptr);

        // Extended syntax (the engine's basic syntax, chosen by the C library's REG_EXTENDED value, takes + as a
        // literal) and two groups (the engine stores their count where the C library keeps another field).
        regex_t posix {};
        ASSERT_EQ(regcomp(&posix, "(a)([[:digit:]]+)b", REG_EXTENDED), 0);
        EXPECT_EQ(posix.re_nsub, 2U);
        struct Case {
            char const* text;
            bool matches;
        };
        Case const cases[] = { { "xa12b", true }, { "ab", false }, { "a1+b", false }, { "A12B", false } };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            regmatch_t groups[3] {};
            int const code = regexec(&posix, c.text, 3, groups, 0);
            EXPECT_EQ(code == 0, c.matches);
            if (code == 0) {
                EXPECT_EQ(groups[0].rm_so, 1);
                EXPECT_EQ(groups[0].rm_eo, 5);
                EXPECT_EQ(groups[2].rm_so, 2);
                EXPECT_EQ(groups[2].rm_eo, 4);
            }
        }
        regfree(&posix);
    }

} // namespace
} // namespace platform::highlight::detail
