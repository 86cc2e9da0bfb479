// Formulas in the real window: a Markdown cell of formulas from real notebooks is run, and the page is measured as a
// reader sees it: plain parentheses beside a tall fraction keep the height of the text, a script takes one
// character, every formula is read (no error text), and the block formulas stand on lines of their own. Screenshots
// in both themes.
#include "journey/support/journey.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

constexpr std::string_view markdown = "## Formulas\n\n"
                                      "Inline: $f(x) = \\dfrac{g(x)}{h(x)}$ and $x^23$ and $\\frac12$.\n\n"
                                      "$$\\hat{\\theta} = \\underset{\\theta}{\\arg\\max}\\, \\mathcal L(\\theta)$$\n\n"
                                      "$$\\sum\\limits_{i=1}^n \\lVert x_i \\rVert \\leq \\boxed{C}$$\n\n"
                                      "$$\\begin{bmatrix} a & b \\\\ c & d \\\\ \\end{bmatrix} \\xrightarrow{f} "
                                      "\\begin{pmatrix} 1 \\\\ 2 \\end{pmatrix}$$\n\n"
                                      "$$\\begin{aligned} y &= mx + b \\\\ &= 2x + 1 \\end{aligned}$$\n";

PageStep run_markdown()
{
    return { "a Markdown cell of formulas is run",
        "const containers = document.querySelectorAll('div.cell-container');"
        "window.journeyBefore = containers.length;"
        "const area = containers[containers.length - 1].querySelector('textarea');"
        "area.focus();"
        "area.value = "
            + js_string(markdown)
            + ";"
              "area.dispatchEvent(new Event('input', { bubbles: true }));"
              "area.dispatchEvent(new KeyboardEvent('keydown',"
              "  { key: 'Enter', code: 'Enter', shiftKey: true, bubbles: true, cancelable: true }));"
              "return true;",
        "const containers = document.querySelectorAll('div.cell-container');"
        "if (containers.length !== window.journeyBefore + 1) return 'cells: ' + containers.length;"
        "const output = containers[window.journeyBefore - 1].querySelector('div.output-block');"
        "const formulas = output ? output.querySelectorAll('math') : [];"
        "return 'formulas: ' + formulas.length;",
        { "formulas: 7" } };
}

// The measurements, each answered as "name: yes" or "name: no (what was seen)".
PageStep formulas_drawn_as_tex_draws_them()
{
    return { "the formulas are drawn as TeX draws them", {},
        "const output = document.querySelectorAll('div.cell-container div.output-block')[0];"
        "const formulas = Array.from(output.querySelectorAll('math'));"
        "const box = (node) => node.getBoundingClientRect();"
        "const answers = [];"
        "const errors = output.querySelectorAll('merror').length;"
        "answers.push('read: ' + (errors === 0 ? 'yes' : 'no (' + errors + ' errors)'));"
        // f(x) = g(x)/h(x): the first parenthesis against the fraction beside it.
        "const first = formulas[0];"
        "const paren = Array.from(first.querySelectorAll('mo')).find((mo) => mo.textContent === '(');"
        "const fraction = first.querySelector('mfrac');"
        "const ratio = box(paren).height / box(fraction).height;"
        "answers.push('parenthesis: ' + (ratio < 0.6 ? 'yes' : 'no (' + ratio.toFixed(2) + ' of the fraction)'));"
        // x^23: the 3 sits on the baseline, below the raised 2.
        "const numbers = Array.from(formulas[1].querySelectorAll('mn'));"
        "const two = numbers.find((mn) => mn.textContent === '2');"
        "const three = numbers.find((mn) => mn.textContent === '3');"
        "const lower = box(three).bottom - box(two).bottom;"
        "answers.push('script: ' + (two.closest('msup') && !three.closest('msup') && lower > 2 ? 'yes' : 'no ('"
        "  + lower.toFixed(1) + ')'));"
        // Block formulas are lines of their own, inside the output.
        "const blocks = formulas.slice(3);"
        "const outside = blocks.filter((f) => box(f).right > box(output).right + 1 || box(f).left < box(output).left - "
        "1);"
        "answers.push('blocks: ' + (blocks.every((f) => f.getAttribute('display') === 'block') && outside.length === 0"
        "  ? 'yes' : 'no'));"
        // Two matrix rows, however the last row ends.
        "const rows = blocks[2].querySelector('mtable').querySelectorAll('mtr').length;"
        "answers.push('rows: ' + (rows === 2 ? 'yes' : 'no (' + rows + ')'));"
        "return answers.join(', ');",
        { "read: yes", "parenthesis: yes", "script: yes", "blocks: yes", "rows: yes" } };
}

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready(), run_markdown(), formulas_drawn_as_tex_draws_them(),
        PageStep { "the formulas are in view",
            "document.activeElement?.blur();"
            "document.querySelector('div.cell-container math')"
            "  .scrollIntoView({ block: 'start' }); return true;",
            {}, {} },
        settled(), screenshot(screenshots / ("formulas_" + std::string(phase) + ".png")) };
    return steps;
}

TEST(FormulaJourney, FormulasAreDrawnAsTexDrawsThemInBothThemes)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    for (std::string_view const theme : { "light", "dark" }) {
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        expect_phase_passes(theme, folders);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
