#include "markdown/math.hpp"

#include <gtest/gtest.h>
#include <test_support/nesting_bomb.hpp>

#include <string>
#include <string_view>

using namespace vela_notebook::markdown;

TEST(LatexToMathml, ConvertsTheSupportedSubset)
{
    struct Case {
        std::string_view latex;
        std::string_view body; // inside <math>
    };
    Case const cases[] = {
        { "x", "<mi>x</mi>" },
        { "12.5", "<mn>12.5</mn>" },
        { "a-b", "<mrow><mi>a</mi><mo>−</mo><mi>b</mi></mrow>" },
        { "x_i^2", "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>" },
        { "e^{i\\pi}", "<msup><mi>e</mi><mrow><mi>i</mi><mi>π</mi></mrow></msup>" },
        { "\\frac{1}{n}", "<mfrac><mn>1</mn><mi>n</mi></mfrac>" },
        { "\\sqrt{x}", "<msqrt><mi>x</mi></msqrt>" },
        { "\\sqrt[3]{x}", "<mroot><mi>x</mi><mn>3</mn></mroot>" },
        { "\\alpha\\leq\\Omega", "<mrow><mi>α</mi><mo>≤</mo><mi>Ω</mi></mrow>" },
        { "\\sin x", "<mrow><mi>sin</mi><mi>x</mi></mrow>" },
        { "\\text{if } x", "<mrow><mtext>if </mtext><mi>x</mi></mrow>" },
        { "\\mathbb{R}", "<mi mathvariant=\"double-struck\">R</mi>" },
        { "\\hat{x}", "<mover accent=\"true\"><mi>x</mi><mo stretchy=\"true\">^</mo></mover>" },
        { "\\left( x \\right)",
            "<mrow><mo fence=\"true\" stretchy=\"true\">(</mo><mi>x</mi><mo fence=\"true\" stretchy=\"true\">)</mo>"
            "</mrow>" },
        { "\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}",
            "<mrow><mo fence=\"true\" stretchy=\"true\">(</mo><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>2</mn></mtd>"
            "</mtr><mtr><mtd><mn>3</mn></mtd><mtd><mn>4</mn></mtd></mtr></mtable>"
            "<mo fence=\"true\" stretchy=\"true\">)</mo></mrow>" },
        { "a<b", "<mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi></mrow>" },
        { "f'", "<msup><mi>f</mi><mo>′</mo></msup>" },
        { "", "<mrow></mrow>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.latex);
        EXPECT_EQ(latex_to_mathml(c.latex, MathDisplay::Inline), "<math>" + std::string(c.body) + "</math>");
    }
}

TEST(LatexToMathml, PlacesLimitsUnderLargeOperatorsOnlyInBlocks)
{
    EXPECT_EQ(latex_to_mathml("\\sum_{i=1}^n i", MathDisplay::Block),
        "<math display=\"block\"><mrow><munderover><mo largeop=\"true\" movablelimits=\"true\">∑</mo>"
        "<mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover><mi>i</mi></mrow></math>");
    EXPECT_EQ(latex_to_mathml("\\lim_{x\\to 0}", MathDisplay::Inline),
        "<math><msub><mi>lim</mi><mrow><mi>x</mi><mo>→</mo><mn>0</mn></mrow></msub></math>");
    EXPECT_EQ(latex_to_mathml("\\int_0^1", MathDisplay::Block),
        "<math display=\"block\"><msubsup><mo largeop=\"true\">∫</mo><mn>0</mn><mn>1</mn></msubsup></math>");
}

TEST(LatexToMathml, ShowsReadingErrorsInsideTheFormula)
{
    struct Case {
        std::string_view latex;
        std::string_view message;
    };
    Case const cases[] = {
        { "\\frac{a", "missing `}`" }, { "\\foo", "unknown command `\\foo`" }, { "x^", "missing argument" },
        { "x^1^2", "double superscript" }, { "\\left( x", "missing `\\right`" }, { "a}", "unexpected `}`" },
        { "\\begin{pmatrix}1\\end{bmatrix}", "`\\begin{pmatrix}` ended by `\\end{bmatrix}`" },
        { "\\begin{tabular}", "unknown environment `tabular`" },
        { "<script>", "unknown" }, // not reached: "<" is an operator; checked below for escaping
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.latex);
        auto const html = latex_to_mathml(c.latex, MathDisplay::Inline);
        if (c.latex == "<script>") {
            EXPECT_EQ(html.find("<script"), std::string::npos) << html;
            continue;
        }
        EXPECT_TRUE(html.starts_with("<math><merror><mtext style=\"color: rgb(178, 34, 34)\">")) << html;
        EXPECT_NE(html.find(c.message), std::string::npos) << html;
    }
    // A long formula shows its start, cut between characters.
    auto const long_one
        = latex_to_mathml("\\foo" + std::string(95, 'x') + std::string(100, 'e') + "\u00e9", MathDisplay::Inline);
    EXPECT_NE(long_one.find(std::string(95, 'x') + std::string(1, 'e') + "…"), std::string::npos) << long_one;
    auto const cut_in_character = latex_to_mathml("\\foo" + std::string(95, 'x') + "\u00e9\u00e9", MathDisplay::Inline);
    EXPECT_NE(cut_in_character.find(std::string(95, 'x') + "…"), std::string::npos) << cut_in_character;
    // The formula's text in the message is escaped.
    EXPECT_NE(latex_to_mathml("\\bad<i>", MathDisplay::Inline).find("\\bad&lt;i&gt;"), std::string::npos);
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
        EXPECT_TRUE(html.starts_with("<math><merror><mtext style=\"color: rgb(178, 34, 34)\">nested more than 100 "
                                     "levels deep: "))
            << html.substr(0, 200);
        // The error shows the formula's start only.
        EXPECT_LT(html.size(), 400U);
        EXPECT_TRUE(html.ends_with("…</mtext></merror></math>")) << html.substr(html.size() - 100);
    }
    // The limit leaves room for any formula written by hand.
    auto const deepest = latex_to_mathml(nested("{", "x", "}", 100), MathDisplay::Inline);
    EXPECT_EQ(deepest, "<math><mi>x</mi></math>");
    auto const one_more = latex_to_mathml(nested("{", "x", "}", 101), MathDisplay::Inline);
    EXPECT_NE(one_more.find("nested more than 100 levels deep"), std::string::npos) << one_more;
}

TEST(LatexToMathml, ReadsLongFlatFormulasInLinearTime)
{
    // A megabyte of primes and of terms: no quadratic copying (this would take minutes if each prime copied the
    // superscript so far).
    std::string primes = "x" + std::string(test_support::bomb_bytes, '\'');
    auto const html = latex_to_mathml(primes, MathDisplay::Inline);
    EXPECT_TRUE(html.starts_with("<math><msup><mi>x</mi><mo>′</mo><mo>′</mo>")) << html.substr(0, 100);
    std::string terms;
    while (terms.size() < test_support::bomb_bytes)
        terms += "a+";
    terms += "b";
    EXPECT_TRUE(latex_to_mathml(terms, MathDisplay::Inline).ends_with("<mo>+</mo><mi>b</mi></mrow></math>"));
}
