// A large notebook in the real window: a file of 2,000 cells is opened through the sidebar's dialog, its first screen
// shows and every other cell stands in as an empty row or within a run; the middle is scrolled to and painted in
// place, and the SQL cell above it, never run, runs there while the view stays; the view scrolls to the end, which
// paints the last cells and leaves the first ones as rows of the height they had; the last cell's editor opens and
// what is typed into it shows as its output, with no style written into the list of cells meanwhile; back at the top,
// the first cell is painted as it was. Screenshots of the top and the end, in the light and then the dark theme.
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

// The notebook's rows in order, in the page: a painted cell is its own element (`item`), and so is a cell not
// painted beside painted ones (`row`, an empty placeholder); farther away, a run of cells is one element (`run`)
// naming its first cell and its rows' heights ("height" for one row, "count*height" for that many), a row standing
// `offset` pixels below the run's top and named by its place after the first ("key#index").
constexpr std::string_view rows_script
    = "const rowsOf = () => {"
      "  const rows = [];"
      "  for (const item of document.querySelectorAll("
      "      'div.notebook-cells [data-view-key], div.notebook-cells [data-view-run]')) {"
      "    const run = item.getAttribute('data-view-run');"
      "    if (run === null) {"
      "      const key = item.getAttribute('data-view-key');"
      "      if (item.matches('.cell-placeholder')) rows.push({ key, row: item, height: item.offsetHeight });"
      "      else rows.push({ key, item });"
      "      continue;"
      "    }"
      "    const [first, ...entries] = run.split(' ');"
      "    let offset = 0;"
      "    let index = 0;"
      "    for (const entry of entries) {"
      "      const star = entry.indexOf('*');"
      "      const count = star < 0 ? 1 : Number(entry.slice(0, star));"
      "      const height = Number(entry.slice(star + 1));"
      "      for (let row = 0; row < count; ++row, ++index) {"
      "        rows.push({ key: index === 0 ? first : first + '#' + index, run: item, offset, height });"
      "        offset += height;"
      "      }"
      "    }"
      "  }"
      "  return rows;"
      "};"
      "const scrollerOf = (node) => {"
      "  for (let at = node.parentElement; at; at = at.parentElement) {"
      "    const overflow = getComputedStyle(at).overflowY;"
      "    if (overflow === 'auto' || overflow === 'scroll') return at;"
      "  }"
      "  return document.scrollingElement;"
      "};"
      // Where a row's top stands in the window, and a scroll that brings it to the view's top.
      "const rowTop = (row) => row.run ? row.run.getBoundingClientRect().top + row.offset"
      "  : (row.item || row.row).getBoundingClientRect().top;"
      "const scrollToRow = (row) => {"
      "  if (!row.run) { (row.item || row.row).scrollIntoView({ block: 'start' }); return; }"
      "  row.run.scrollIntoView({ block: 'start' });"
      "  scrollerOf(row.run).scrollTop += row.offset;"
      "};";

std::string with_rows(std::string_view script)
{
    return std::string(rows_script) + std::string(script);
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
        with_rows("const rows = rowsOf();"
                  "const input = document.querySelector('div.notebook-cells > div.cell-container:last-child');"
                  "return 'cells: ' + rows.length + (input && !input.hasAttribute('data-view-key') ? ', input' : '');"),
        { "cells: " + std::to_string(cell_count) + ", input" } });
    steps.emplace_back(PageStep { "only the cells around the view are painted, the others in a few runs", {},
        with_rows("const rows = rowsOf();"
                  "const waiting = rows.filter((row) => !row.item).length;"
                  "const runs = document.querySelectorAll('div.cell-placeholder[data-view-run]').length;"
                  "if (!rows[0].item) return 'first cell not painted';"
                  "window.firstCellHeight = rows[0].item.getBoundingClientRect().height"
                  "  + parseFloat(getComputedStyle(rows[0].item).marginBottom);"
                  "return waiting > rows.length - 200 && runs <= rows.length / 100 + 1"
                  "  ? 'placeholders: most, in runs' : 'placeholders: ' + waiting + ' in ' + runs;"),
        { "placeholders: most, in runs" } });
    return steps;
}

void add_screenshot(std::vector<Step>& steps, std::string_view where, std::string_view block, fs::path const& path)
{
    auto const cell = with_rows("const rows = rowsOf();"
                                "const cell = rows["
        + std::string(where == "top" ? "0" : "rows.length - 1") + "].item;");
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
    auto const last
        = with_rows("const all = rowsOf();"
                    "const last = all[all.length - 1].item || all[all.length - 1].row || all[all.length - 1].run;");
    // Painting the cells above the view's top row, whose heights were only estimated, leaves that row in place.
    auto const middle = with_rows("const all = rowsOf();"
                                  "const middle = all[1000];");
    steps.emplace_back(PageStep { "the middle is scrolled to and stays put while the cells around it are painted",
        middle
            + "if (middle.item) return 'painted before it was scrolled to';"
              "scrollToRow(middle);"
              "window.middleTop = rowTop(middle);"
              "return true;",
        middle
            + "const above = all[995];"
              "const moved = Math.abs(rowTop(middle) - window.middleTop);"
              "return middle.item && above.item && moved < 1 ? 'painted in place' : 'moved ' + moved;",
        { "painted in place" } });
    // The SQL cell just above the view's top, never run and far from the view until the view came, runs: its
    // output grows it above the view, which stays on the middle row.
    steps.emplace_back(PageStep { "the SQL cell above the middle runs and the middle stays put",
        middle
            + "const above = all[999];"
              "if (!above.item) return 'the cell above is not painted';"
              "window.middleTop = rowTop(middle);"
              "above.item.querySelector('div.input-label').click();"
              "return true;",
        middle
            + "const above = all[999];"
              "const moved = Math.abs(rowTop(middle) - window.middleTop);"
              "const ran = above.item && above.item.querySelector('div.output-block table');"
              "return ran && moved < 1 ? 'ran, middle in place' : (ran ? 'moved ' + moved : 'not run yet');",
        { "ran, middle in place" } });
    // Each tab keeps its place: another notebook opened and left again brings the middle back where it was.
    auto const cells = with_rows("const cells = document.querySelector('div.notebook-cells');");
    steps.emplace_back(PageStep { "another notebook opens in a second tab",
        cells
            + "window.keptTop = scrollerOf(cells).scrollTop;"
              "document.querySelector('div.sidebar-menu a[title=\"New notebook\"]').click();"
              "return true;",
        "const tabs = document.querySelectorAll('li.notebook-tab');"
        "return tabs.length === 2 && tabs[1].classList.contains('is-active') ? 'second tab' : 'tabs: ' + tabs.length;",
        { "second tab" } });
    steps.emplace_back(settled());
    steps.emplace_back(PageStep { "the first tab comes back at the place it was left",
        "document.querySelector('li.notebook-tab a').click(); return true;",
        cells
            + "if (!cells || !document.querySelector('div.notebook-cells [data-view-key]')) return 'no cells yet';"
              "const top = scrollerOf(cells).scrollTop;"
              "return Math.abs(top - window.keptTop) < 2 ? 'kept' : 'scrolled to ' + top + ', left at ' + "
              "window.keptTop;",
        { "kept" } });
    steps.emplace_back(PageStep { "the end is scrolled to and its cells are painted",
        last + "last.scrollIntoView({ block: 'end' }); return true;",
        last
            + "const first = all[0];"
              "const kept = !first.item && Math.abs(first.height - window.firstCellHeight) < 1;"
              "return all[all.length - 1].item && kept ? 'end painted, first kept' : 'not yet';",
        { "end painted, first kept" } });
    steps.emplace_back(PageStep { "the last cell unfolds from its output to its source",
        last
            + "last.scrollIntoView({ block: 'center' });"
              "last.querySelector('div.cell-toggle').click();"
              "return true;",
        last + "return last.querySelector('div.input-block') ? 'unfolded' : 'folded';", { "unfolded" } });
    steps.emplace_back(PageStep { "the last cell's editor opens on a double click",
        last
            + "last.querySelector('div.input-block').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));"
              "return true;",
        last + "return last.querySelector('textarea') ? 'editing' : 'not yet';", { "editing" } });
    // The view, scrolled, stays where it is while the output comes without a style written into the list of cells:
    // a style of the list would have the page lay out and repaint every cell in view at each keystroke.
    steps.emplace_back(PageStep { "what is typed into the last cell shows as its output, the list left unstyled",
        last
            + "window.listStyled = 0;"
              "window.listWatch = new MutationObserver((records) => { window.listStyled += records.length; });"
              "window.listWatch.observe(document.querySelector('div.notebook-cells'),"
              "  { attributes: true, attributeFilter: ['style'] });"
              "const area = last.querySelector('textarea');"
              "area.focus();"
              "area.value = '## The last word\\n\\nTyped at the end of two thousand cells.';"
              "area.dispatchEvent(new Event('input', { bubbles: true }));"
              "return true;",
        last
            + "const heading = last.querySelector('div.output-block h2');"
              "if (!heading) return 'no output yet';"
              "window.listStyled += window.listWatch.takeRecords().length;"
              "return heading.textContent + ', list styled ' + window.listStyled + ' times';",
        { "The last word", "list styled 0 times" } });
    add_screenshot(steps, "end", "end", screenshots / ("large_" + std::string(theme) + "_end.png"));
    // Back at the top from the end, over every run between: the first cell is painted again at the top, as tall
    // as it was.
    steps.emplace_back(PageStep { "back at the top, the first cell is painted as it was",
        cells + "document.activeElement?.blur(); scrollerOf(cells).scrollTop = 0; return true;",
        with_rows("const first = rowsOf()[0];"
                  "if (!first.item) return 'not painted yet';"
                  "const box = first.item.getBoundingClientRect();"
                  "const height = box.height + parseFloat(getComputedStyle(first.item).marginBottom);"
                  "return Math.abs(height - window.firstCellHeight) < 1 && box.top < window.innerHeight"
                  "  ? 'painted at the top' : 'at ' + box.top + ', ' + height + ' tall';"),
        { "painted at the top" } });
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
