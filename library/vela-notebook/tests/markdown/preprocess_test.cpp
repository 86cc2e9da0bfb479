/*
 * Checks that preprocess_markdown brings the formulas of a Markdown text into one dollar notation
 * and leaves code spans and fences as they are. The first test runs a table of texts through it
 * and compares each result exactly. The second looks at ownership: a text that needs no rewriting
 * comes back as a view into the caller's buffer, so that buffer must outlive the result.
 */
#include "vela_notebook/markdown/preprocess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace vela_notebook::markdown;

TEST(PreprocessMarkdown, NormalisesFormulaDelimiters)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    };
    // Delimiters pair from left to right whatever stands between them. In "costs $ 5 and $ 6" the
    // two dollars pair, so the blank after the first and the blank before the second go, which
    // gives "$5 and$ 6".
    Case const cases[] = {
        { "spaces inside dollars dropped", "a $ x + 1 $ b", "a $x + 1$ b" },
        { "parenthesis form becomes inline", "a \\( x \\) b", "a $x$ b" },
        { "bracket form becomes display", "\\[\n x^2\n\\]", "$$x^2$$" },
        { "doubled dollars pass unchanged", "$$x$$", "$$x$$" },
        { "formula spanning lines", "$a\n+ b$", "$a\n+ b$" },
        { "two prices read as one formula", "costs $ 5 and $ 6", "costs $5 and$ 6" },
        { "first delimiter pair wins", "$a \\( b$ c \\)", "$a \\( b$ c \\)" },
        { "unclosed dollar stays", "only $ one", "only $ one" },
        { "outer white space trimmed, also non-ASCII", "\u00A0\n $ y $ \u3000", "$y$" },
        { "code span untouched", "`$ x $` and $ y $", "`$ x $` and $y$" },
        { "fenced code untouched", "```\n$ x $\n```\n$ y $", "```\n$ x $\n```\n$y$" },
        { "tilde fence and longer backtick run", "~~~\n\\( a \\)\n~~~\n`` $ b $ ``",
            "~~~\n\\( a \\)\n~~~\n`` $ b $ ``" },
        { "unclosed fence runs to the end", "```\n$ x $", "```\n$ x $" },
        { "unmatched backtick does not hide formulas", "a ` b $ c $", "a ` b $c$" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preprocess_markdown(c.text).text(), c.expected);
    }
}

TEST(PreprocessMarkdown, BorrowsTheTextWhenNothingIsRewritten)
{
    // Trimming must only move the ends of the view: two leading blanks put its start at offset 2.
    // The lone dollar has no partner and forces no rewriting.
    std::string const text = "  plain \\n text with a $ sign  ";
    auto const result = preprocess_markdown(text);
    EXPECT_TRUE(result.is_borrowed());
    EXPECT_EQ(result.text(), "plain \\n text with a $ sign");
    EXPECT_EQ(result.text().data(), text.data() + 2); // a view into the caller's text, not a copy

    std::string const code_only = "`$ x $`";
    EXPECT_TRUE(preprocess_markdown(code_only).is_borrowed());
    EXPECT_FALSE(preprocess_markdown("$ x $").is_borrowed());
    EXPECT_EQ(preprocess_markdown("").text(), "");
}
