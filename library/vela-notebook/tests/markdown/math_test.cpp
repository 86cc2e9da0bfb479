#include "markdown/math.hpp"

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace vela_notebook::markdown;

namespace {

std::string inline_formula(std::string_view latex)
{
    return latex_to_mathml(latex, MathDisplay::Inline);
}

bool is_error(std::string const& html)
{
    return html.find("<merror>") != std::string::npos;
}

std::string repeated(std::string_view part, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

std::size_t count(std::string_view text, std::string_view part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

} // namespace

// Formulas are drawn as TeX draws them: each case names the MathML that shows the reading (and, where one was seen
// drawn wrong, what must not be there).
TEST(LatexToMathml, ReadsFormulasAsTexDoes)
{
    struct Case {
        std::string_view name;
        std::string_view latex;
        std::vector<std::string_view> holds;
        std::string_view never = {};
    };
    Case const cases[] = {
        { "plain parentheses keep their size beside a tall fraction", "f(x) = \\dfrac{g(x)}{h(x)}",
            { "<mo fence=\"true\" form=\"prefix\" stretchy=\"false\">(</mo>" }, "stretchy=\"true\">(" },
        { "plain brackets and bars keep their size", "[a] |b|", { "stretchy=\"false\">[</mo>" }, "stretchy=\"true\"" },
        { "\\left and \\right stretch", "\\left( \\frac{a}{b} \\right)", { "stretchy=\"true\">(</mo>" } },
        { "a script takes one character", "x^23", { "<msup><mi>x</mi><mn", ">2</mn></msup><mn>3</mn>" } },
        { "a fraction takes one-character arguments", "\\frac12", { "<mfrac><mn>1</mn><mn>2</mn></mfrac>" } },
        { "\\limits sets the scripts under and over", "\\sum\\limits_{i=1}^n", { "<munderover>" } },
        { "a formula may start with a script", "^2x", { "<msup>" }, "^" },
        { "an operator name drops its spacing command", "\\operatorname{arg\\,max}_x", { "<mi>arg" }, "\\," },
        { "a trailing row break adds no row", "\\begin{bmatrix}1&2\\\\3&4\\\\\\end{bmatrix}", { "<mtable>" } },
        { "\\dfrac inline is drawn at display size", "\\dfrac{1}{2}", { "displaystyle=\"true\"" } },
        { "\\underset puts the text under", "\\underset{x}{\\arg\\max}", { "<munder>" } },
        { "\\mathbb takes one letter without braces", "\\mathbb R", { "ℝ" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const html = inline_formula(c.latex);
        EXPECT_FALSE(is_error(html)) << html;
        for (auto const part : c.holds)
            EXPECT_NE(html.find(part), std::string::npos) << part << " in " << html;
        if (!c.never.empty()) {
            EXPECT_EQ(html.find(c.never), std::string::npos) << c.never << " in " << html;
        }
    }
    EXPECT_EQ(count(inline_formula("\\begin{bmatrix}1&2\\\\3&4\\\\\\end{bmatrix}"), "<mtr>"), 2u);
}

// Everyday commands and environments of real notebooks are read.
TEST(LatexToMathml, ReadsEverydayCommandsAndEnvironments)
{
    std::string_view const formulas[] = {
        "\\rm d x",
        "\\mathcal L",
        "A^\\intercal",
        "\\lvert x \\rvert",
        "\\lVert x \\rVert",
        "a \\bmod b",
        "a \\equiv b \\pmod n",
        "n \\choose k",
        "a \\over b",
        "\\overset{!}{=}",
        "\\stackrel{def}{=}",
        "\\boxed{x}",
        "\\color{red}{x}",
        "\\bigl( x \\bigr)",
        "\\operatorname*{argmin}_x",
        "\\not\\in",
        "A^\\top",
        "A^\\dagger",
        "\\xrightarrow{f}",
        "\\hookrightarrow",
        "\\Longrightarrow",
        "\\phantom{x}",
        "\\sum_{\\substack{i<n\\\\j<m}}",
        "\\mathscr{F}",
        "\\cancel{x}",
        "\\begin{array}{c|c} a & b \\\\ \\hline c & d \\end{array}",
        "\\begin{gathered} a \\\\ b \\end{gathered}",
        "\\begin{split} a &= b \\\\ &= c \\end{split}",
        "\\begin{alignedat}{2} a &= b & c &= d \\end{alignedat}",
        "\\begin{matrix*}[r] -1 & 2 \\end{matrix*}",
        "\\begin{equation} E = mc^2 \\tag{1} \\end{equation}",
    };
    for (auto const latex : formulas) {
        auto const html = latex_to_mathml(latex, MathDisplay::Block);
        EXPECT_FALSE(is_error(html)) << latex << ": " << html;
    }
}

TEST(LatexToMathml, BlockFormulasAreMarkedAsBlocks)
{
    auto const block = latex_to_mathml("\\sum_{i=1}^n i", MathDisplay::Block);
    EXPECT_TRUE(block.starts_with("<math display=\"block\"")) << block;
    // Limits go under and over a big operator in a block, beside it in the text line.
    EXPECT_NE(block.find("<munderover>"), std::string::npos) << block;
    auto const in_line = inline_formula("\\sum_{i=1}^n i");
    EXPECT_TRUE(in_line.starts_with("<math>")) << in_line;
}

TEST(LatexToMathml, ShowsReadingErrorsInsideTheFormula)
{
    struct Case {
        std::string latex;
        std::string message;
    };
    Case const cases[] = {
        { "\\frac{a", "Unexpected end of input" },
        { "\\foo", "Unsupported function name: \\foo" },
        { "x^1^2", "Double superscript" },
        { "\\begin{pmatrix}1\\end{bmatrix}", "Mismatch" },
        // Deep nesting and endless macros end as errors, never as a crash or a hang.
        { std::string(15000, '{') + "x" + std::string(15000, '}'), "the formula is nested too deeply" },
        { "\\def\\a{\\a\\a}\\a", "Too many expansions" },
        // Macros that make millions of tokens from a few kilobytes, by a long body or by repeated arguments.
        { "\\def\\a{" + repeated("xy", 8000) + "}" + repeated("\\a", 900),
            "the formula&#39;s macros make more than 100000 tokens" },
        { "\\def\\a#1{#1#1#1#1#1#1#1#1}\\a{\\a{\\a{\\a{\\a{\\a{" + repeated("x", 2000) + "}}}}}}",
            "the formula&#39;s macros make more than 100000 tokens" },
        { std::string(100001, 'x'), "the formula is longer than 100000 bytes" },
        // Short rows under a wide first row, each filled out to its columns: 3 KB of text, 3 MB of MathML.
        { "\\begin{pmatrix}" + repeated("x&", 59) + "x" + repeated("\\\\x", 700) + "\\end{pmatrix}",
            "the formula&#39;s tables fill out more than 10000 empty cells" },
        // A row of 35,000 cells: 70 KB of text, 2.3 MB of MathML.
        { "\\begin{matrix}" + repeated("x&", 35000) + "x\\end{matrix}",
            "the formula makes more than 2000000 characters of MathML" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.latex.substr(0, 40));
        auto const html = inline_formula(c.latex);
        EXPECT_TRUE(html.starts_with("<math><merror><mtext style=\"color: rgb(178, 34, 34)\">")) << html.substr(0, 200);
        EXPECT_NE(html.find(c.message), std::string::npos) << html.substr(0, 200);
    }
    // Macros used as much as a long formula of a person's uses them are read.
    auto const used = inline_formula("\\def\\a{" + repeated("x", 100) + "}" + repeated("\\a", 500));
    EXPECT_FALSE(is_error(used)) << used.substr(0, 200);
    EXPECT_EQ(count(used, "<mi>x</mi>"), 50000u);
    // The formula's text in the message is escaped, and nothing of it becomes markup.
    auto const hostile = inline_formula("\\bad<script>alert(1)</script>");
    EXPECT_NE(hostile.find("\\bad&lt;script&gt;"), std::string::npos) << hostile;
    EXPECT_EQ(hostile.find("<script"), std::string::npos) << hostile;
    auto const text = inline_formula("\\text{<img src=x onerror=alert(1)>}");
    EXPECT_EQ(text.find("<img"), std::string::npos) << text;
    // Links and classes are not taken from a formula.
    for (auto const latex : { "\\href{javascript:alert(1)}{x}", "\\class{foo}{x}", "\\htmlId{top}{x}" }) {
        auto const html = inline_formula(latex);
        EXPECT_TRUE(is_error(html)) << html;
        EXPECT_EQ(html.find("href="), std::string::npos) << html;
        EXPECT_EQ(html.find("class="), std::string::npos) << html;
    }
    // A long formula shows its start only, cut between characters.
    auto const long_one
        = latex_to_mathml("\\foo" + std::string(95, 'x') + std::string(100, 'e') + "\u00e9", MathDisplay::Inline);
    EXPECT_NE(long_one.find(std::string(95, 'x') + std::string(1, 'e') + "…"), std::string::npos) << long_one;
    auto const cut_in_character = latex_to_mathml("\\foo" + std::string(95, 'x') + "\u00e9\u00e9", MathDisplay::Inline);
    EXPECT_NE(cut_in_character.find(std::string(95, 'x') + "…"), std::string::npos) << cut_in_character;
}

// Each thread typesets with its own engine; formulas typeset at once on several threads agree.
TEST(LatexToMathml, ThreadsTypesetAlike)
{
    auto const expected = inline_formula("\\int_0^1 x^2 \\, dx");
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = inline_formula("\\int_0^1 x^2 \\, dx"); });
    for (auto& thread : threads)
        thread.join();
    for (auto const& result : results)
        EXPECT_EQ(result, expected);
}

TEST(LatexToMathml, RefusesNestingBombsWithAnError)
{
    using test_support::nested;
    using test_support::nesting_bomb;
    struct Case {
        std::string_view name;
        std::string latex;
    };
    // Each construct that recurses, a megabyte deep; the parser must answer with its error, not run out of stack.
    Case const bombs[] = {
        { "groups", nesting_bomb("{", "x", "}") },
        { "fractions", nesting_bomb("\\frac{", "x", "}{y}") },
        { "fractions without braces", nesting_bomb("\\frac", "x", "y") },
        { "roots", nesting_bomb("\\sqrt[", "x", "]{y}") },
        { "superscripts", nesting_bomb("x^{", "y", "}") },
        { "delimiters", nesting_bomb("\\left(", "x", "\\right)") },
        { "environments", nesting_bomb("\\begin{matrix}", "x", "\\end{matrix}") },
        { "unclosed groups", std::string(test_support::bomb_bytes, '{') },
    };
    for (auto const& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        auto const html = latex_to_mathml(bomb.latex, MathDisplay::Inline);
        EXPECT_TRUE(html.starts_with("<math><merror><mtext style=\"color: rgb(178, 34, 34)\">")) << html.substr(0, 200);
        // The error shows the formula's start only.
        EXPECT_LT(html.size(), 400U);
        EXPECT_TRUE(html.ends_with("…</mtext></merror></math>")) << html.substr(html.size() - 100);
    }
    // Any formula written by hand is read; a bomb short enough to be read ends in the typesetter's own error.
    auto const deepest = latex_to_mathml(nested("{", "x", "}", 100), MathDisplay::Inline);
    EXPECT_EQ(deepest, "<math><mi>x</mi></math>");
    auto const deep = latex_to_mathml(nested("{", "x", "}", 40000), MathDisplay::Inline);
    EXPECT_NE(deep.find("the formula is nested too deeply"), std::string::npos) << deep.substr(0, 200);
}

// Formulas typeset lately are kept by their bytes, not only their count: long formulas, each different, keep at most
// a few megabytes however many a document holds.
TEST(LatexToMathml, KeepsLongFormulasWithinABound)
{
    std::size_t made = 0;
    for (int formula = 0; formula < 40; ++formula) {
        auto const latex = "x_{" + std::to_string(formula) + "}" + repeated("+a", 5000);
        auto const html = latex_to_mathml(latex, MathDisplay::Inline);
        ASSERT_FALSE(is_error(html)) << html.substr(0, 200);
        made += latex.size() + html.size();
        EXPECT_LE(remembered_formula_bytes(), std::size_t { 4 } << 20);
    }
    // The formulas made together more than the bound, and the last one is still remembered.
    EXPECT_GT(made, std::size_t { 4 } << 20);
    EXPECT_GT(remembered_formula_bytes(), 0u);
}

TEST(LatexToMathml, ReadsLongFlatFormulasInLinearTime)
{
    // Forty kilobytes of primes and of terms, within the typesetter's time for one formula.
    std::string primes = "x" + std::string(40000, '\'');
    auto const html = latex_to_mathml(primes, MathDisplay::Inline);
    EXPECT_TRUE(html.starts_with("<math><msup><mi>x</mi><mrow")) << html.substr(0, 100);
    EXPECT_EQ(html.find("<merror>"), std::string::npos);
    std::string terms;
    while (terms.size() < 40000)
        terms += "a+";
    terms += "b";
    EXPECT_TRUE(latex_to_mathml(terms, MathDisplay::Inline).ends_with("<mo>+</mo><mi>b</mi></mrow></math>"));
}
