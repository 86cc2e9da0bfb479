// A large notebook in the real window: a file of 2,000 cells is opened through the sidebar's dialog, its first screen
// shows and every other cell stands in as an empty row; the view scrolls to the end, which paints the last cells and
// leaves the first ones as rows of the height they had; the last cell's editor opens and what is typed into it shows
// as its output. Screenshots of the top and the end, in the light and then the dark theme.
#include "journey/support/journey.hpp"

#include <vela_notebook/notebook/default_services.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

constexpr std::size_t cell_count = 2000;

// Markdown cells (folded onto their rendered output, as a Markdown document reads; every third one taller) with a
// SQL cell every fifth one; the last cell is Markdown.
std::string large_notebook_text()
{
    vela_notebook::notebook::Notebook notebook;
    auto const services = vela_notebook::notebook::default_file_services();
    for (std::size_t index = 1; index <= cell_count; ++index) {
        auto const number = std::to_string(index);
        if (index % 5 == 0 && index != cell_count)
            notebook.read_sql("SELECT " + number + " AS cell, 'row' AS kind");
        else
            notebook.read_markdown("## Cell " + number + "\n\nParagraph " + number
                    + " of the large notebook, with *some* emphasis."
                    + (index % 3 == 0 ? "\n\nA second paragraph makes this cell taller than its neighbours." : ""),
                "", services);
    }
    return notebook.to_toml();
}

std::vector<Step> open_steps(fs::path const& file)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep { "the sidebar's open button is clicked", {},
        "const button = document.querySelector('a[title=\"Open a file\"], [title=\"Open a file\"]');"
        "if (!button) return 'no open button';"
        "button.click();"
        "return 'clicked';",
        { "clicked" } });
    steps.emplace_back(answer_file_dialog(file));
    steps.emplace_back(PageStep { "the first screen of cells shows", {},
        "const first = document.querySelector('div.cell-container');"
        "return first ? first.textContent : 'no cell';",
        { "Cell 1" } });
    steps.emplace_back(PageStep { "every cell arrives", {},
        "const count = document.querySelectorAll('div.cell-container').length;"
        "return 'cells: ' + count;",
        { "cells: " + std::to_string(cell_count + 1) } });
    steps.emplace_back(PageStep { "only the cells around the view are painted", {},
        "const rows = document.querySelectorAll('div.cell-container');"
        "const placeholders = document.querySelectorAll('div.cell-placeholder').length;"
        "window.firstCellHeight = rows[0].getBoundingClientRect().height;"
        "return placeholders > rows.length - 200 && !rows[0].matches('.cell-placeholder')"
        "  ? 'placeholders: most' : 'placeholders: ' + placeholders;",
        { "placeholders: most" } });
    return steps;
}

void add_screenshot(std::vector<Step>& steps, std::string_view where, std::string_view block, fs::path const& path)
{
    auto const cell = "const all = document.querySelectorAll('div.cell-container');"
                      "const cell = all["
        + std::string(where == "top" ? "0" : "all.length - 2") + "];";
    steps.emplace_back(PageStep { "the notebook's " + std::string(where) + " is scrolled into view",
        cell + "document.activeElement?.blur();cell.scrollIntoView({ block: '" + std::string(block)
            + "' });return true;",
        cell
            + "const box = cell.getBoundingClientRect();"
              "return box.top < window.innerHeight && box.bottom > 0 ? 'in view' : 'at ' + box.top;",
        { "in view" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(path));
}

std::vector<Step> large_steps(fs::path const& file, fs::path const& screenshots, std::string_view theme)
{
    auto steps = open_steps(file);
    add_screenshot(steps, "top", "start", screenshots / ("large_" + std::string(theme) + "_top.png"));
    // The last cell's input opens in its editor on a double click; typing into it renders its Markdown at once.
    auto const last = "const all = document.querySelectorAll('div.cell-container');"
                      "const last = all[all.length - 2];";
    // Painting the cells above the view's top row, whose heights were only estimated, leaves that row in place.
    auto const middle = "const all = document.querySelectorAll('div.cell-container');"
                        "const middle = all[1000];";
    steps.emplace_back(PageStep { "the middle is scrolled to and stays put while the cells around it are painted",
        std::string(middle)
            + "middle.scrollIntoView({ block: 'start' });"
              "window.middleTop = middle.getBoundingClientRect().top;"
              "return true;",
        std::string(middle)
            + "const above = all[995];"
              "const moved = Math.abs(middle.getBoundingClientRect().top - window.middleTop);"
              "return !middle.matches('.cell-placeholder') && !above.matches('.cell-placeholder') && moved < 1"
              "  ? 'painted in place' : 'moved ' + moved;",
        { "painted in place" } });
    // Each tab keeps its place: another notebook opened and left again brings the middle back where it was.
    auto const scroller = "const scrollerOf = (node) => {"
                          "  for (let at = node.parentElement; at; at = at.parentElement) {"
                          "    const overflow = getComputedStyle(at).overflowY;"
                          "    if (overflow === 'auto' || overflow === 'scroll') return at;"
                          "  }"
                          "  return document.scrollingElement;"
                          "};";
    steps.emplace_back(PageStep { "another notebook opens in a second tab",
        std::string(scroller) + middle
            + "window.keptTop = scrollerOf(middle).scrollTop;"
              "document.querySelector('div.sidebar-menu a[title=\"New notebook\"]').click();"
              "return true;",
        "const tabs = document.querySelectorAll('li.notebook-tab');"
        "return tabs.length === 2 && tabs[1].classList.contains('is-active') ? 'second tab' : 'tabs: ' + tabs.length;",
        { "second tab" } });
    steps.emplace_back(settled());
    steps.emplace_back(PageStep { "the first tab comes back at the place it was left",
        "document.querySelector('li.notebook-tab a').click(); return true;",
        std::string(scroller) + middle
            + "if (!middle) return 'no cells yet';"
              "const top = scrollerOf(middle).scrollTop;"
              "return Math.abs(top - window.keptTop) < 2 ? 'kept' : 'scrolled to ' + top + ', left at ' + "
              "window.keptTop;",
        { "kept" } });
    steps.emplace_back(PageStep { "the end is scrolled to and its cells are painted",
        std::string(last) + "last.scrollIntoView({ block: 'center' }); return true;",
        std::string(last)
            + "const first = all[0];"
              "const kept = Math.abs(first.getBoundingClientRect().height - window.firstCellHeight) < 1;"
              "return !last.matches('.cell-placeholder') && first.matches('.cell-placeholder') && kept"
              "  ? 'end painted, first kept' : 'not yet';",
        { "end painted, first kept" } });
    steps.emplace_back(PageStep { "the last cell unfolds from its output to its source",
        std::string(last)
            + "last.scrollIntoView({ block: 'center' });"
              "last.querySelector('div.cell-toggle').click();"
              "return true;",
        std::string(last) + "return last.querySelector('div.input-block') ? 'unfolded' : 'folded';", { "unfolded" } });
    steps.emplace_back(PageStep { "the last cell's editor opens on a double click",
        std::string(last)
            + "last.querySelector('div.input-block').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));"
              "return true;",
        std::string(last) + "return last.querySelector('textarea') ? 'editing' : 'not yet';", { "editing" } });
    steps.emplace_back(PageStep { "what is typed into the last cell shows as its output",
        std::string(last)
            + "const area = last.querySelector('textarea');"
              "area.focus();"
              "area.value = '## The last word\\n\\nTyped at the end of two thousand cells.';"
              "area.dispatchEvent(new Event('input', { bubbles: true }));"
              "return true;",
        std::string(last)
            + "const heading = last.querySelector('div.output-block h2');"
              "return heading ? heading.textContent : 'no output yet';",
        { "The last word" } });
    add_screenshot(steps, "end", "end", screenshots / ("large_" + std::string(theme) + "_end.png"));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    return large_steps(folders.work() / "large.vela", screenshots, phase);
}

TEST(LargeNotebookJourney, TwoThousandCellsOpenScrollAndTakeTyping)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    write_text(folders.work() / "large.vela", large_notebook_text());

    use_color_scheme(folders, "prefer-light");
    expect_phase_passes("light", folders);
    use_color_scheme(folders, "prefer-dark");
    expect_phase_passes("dark", folders);

    expect_light_and_dark("large_light_top.png", "large_dark_end.png");
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
