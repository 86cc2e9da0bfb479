// Hostile text in the real window: cells whose text nests deeper than any reader may recurse (a formula of fifteen
// thousand braces, a megabyte of block quotes) and a factorial past the computable range each show their error in
// their output, and the window goes on working: a plain cell still runs after them. Run in
// the light and then the dark desktop theme, each with its screenshot.
#include "journey/support/journey.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

struct CellCase {
    std::string name;
    std::string source;
    std::vector<std::string> expected;
};

std::string repeated(std::string_view text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::vector<CellCase> cell_cases()
{
    return {
        { "a formula of fifteen thousand braces shows the formula's error",
            "## Formula\n\nBefore $" + repeated("{", 15000) + "x" + repeated("}", 15000) + "$ after",
            { "Before", "the formula is nested too deeply" } },
        { "a megabyte of block quotes shows the Markdown error", "## Quotes\n\n" + repeated(">", 1 << 20) + " deep",
            { "fail to render the Markdown: it is nested more than 64 levels deep" } },
        { "a factorial past the range names the largest one", "87382!",
            { "the largest factorial this cell computes is 87381!" } },
        { "a plain cell still runs after them", "## Still here\n\n$a^2 + b^2 = c^2$", { "Still here" } },
    };
}

PageStep run_cell(CellCase const& cell)
{
    return run_in_new_input(cell.name, cell.source, cell.expected);
}

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    // The first phase's cells were left unsaved: they are given back at the start of the next one, before more are run.
    if (phase != "light") {
        steps.emplace_back(PageStep { "the first phase's cells are given back", {},
            "return 'cells: ' + document.querySelectorAll('div.cell-container').length;",
            { "cells: " + std::to_string(cell_cases().size() + 1) } });
    }
    for (auto const& cell : cell_cases())
        steps.emplace_back(run_cell(cell));
    steps.emplace_back(PageStep { "the first cell is scrolled into view",
        "document.activeElement?.blur();"
        "document.querySelector('div.cell-container').scrollIntoView({ block: 'start' });"
        "return true;",
        {}, {} });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("hostile_text_" + std::string(phase) + ".png")));
    return steps;
}

TEST(HostileTextJourney, DeepTextShowsErrorsAndTheWindowGoesOn)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    use_color_scheme(folders, "prefer-light");
    expect_phase_passes("light", folders);
    use_color_scheme(folders, "prefer-dark");
    expect_phase_passes("dark", folders);
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
