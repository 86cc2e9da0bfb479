/*
 * Checks where an identifier is cut into words and how each word is capitalised.
 */
#include "text/title_case.hpp"

#include <gtest/gtest.h>

using vela_notebook::text::title_case;

TEST(TitleCase, SplitsWordsAtEachBoundary)
{
    struct Case {
        std::string_view text;
        std::string_view title;
    };
    // A run of capitals gives its last one to the next word: HTTPServer is HTTP and Server. Dots
    // and slashes do not cut.
    Case const cases[] = {
        { "blog_post", "Blog Post" },
        { "HTTPServer", "Http Server" },
        { "fooBar", "Foo Bar" },
        { "abc1 1abc ABC1 1ABC", "Abc 1 1 Abc Abc 1 1 Abc" },
        { "__a--b  c__", "A B C" },
        { "v1.2/x", "V 1.2/x" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(title_case(c.text), c.title);
    }
}
