// A user's main journey in the real window, end to end: the application starts over fresh folders, cells of every
// main kind are written into the new input and run one after another (each output checked on the page, a Markdown
// output's code blocks coloured in the theme's colours), an input's menu opens on a right click, Ctrl+S and then the
// sidebar's save dialog write the notebook, the window closes, and a second start, in the dark desktop theme, shows
// the notebook again from the last session.
#include "journey/support/journey.hpp"
#include "support/file_text.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using platform::webview::DesktopHost;
using vela_engine::testing::file_text;

// The notebook files under `root`, leaving out the notebooks' own `.vela` folders (temporary copies).
std::vector<fs::path> saved_notebooks(fs::path const& root)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory() && it->path().filename() == ".vela") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".vela")
            found.push_back(it->path());
    }
    return found;
}

// A cell written into the new input and run with Shift+Enter; `output` is a script over its output block (`output`)
// whose answer must hold `expected`. `marker`, a part of the source, shows the cell in a saved file and on the page.
struct CellCase {
    std::string name;
    std::string source;
    std::string output;
    std::vector<std::string> expected;
    std::string marker;
};

// A Markdown cell with fenced code of two languages, which its output shows coloured once a worker has made them.
constexpr std::string_view fenced_markdown
    = "### Queries\n\n```sql\nSELECT name FROM scores WHERE points > 20\n```\n\n```js\nconst total = 6 * 7;\n```\n";

std::vector<CellCase> cell_cases(fs::path const& csv)
{
    std::string const text = "output.innerText";
    return {
        { "a Markdown cell shows its heading and formula", "## Energy\n\nMass and energy: $E = mc^2$",
            "(output.querySelector('h2')?.textContent ?? '') + ' ' + (output.querySelector('math')?.textContent ?? "
            "'')",
            { "Energy", "E=mc2" }, "Energy" },
        { "a value cell shows its entries", "{\"scores\": " + js_string(csv.string()) + ", \"rate\": 6}", text,
            { "rate", "6", "scores", "scores.csv" }, "rate" },
        { "a SQL cell reads the CSV file", "SELECT name, points FROM scores ORDER BY points DESC", text,
            { "Ada", "42", "Grace", "37", "Linus", "12" }, "SELECT name, points FROM scores" },
        { "a JavaScript cell shows its value", "const squares = [1, 2, 3, 4].map((n) => n * n);\nsquares.join(' + ')",
            text, { "1 + 4 + 9 + 16" }, "squares.join" },
        { "a Typst cell shows its page", "= Quarterly report\nThe rate is six.",
            "output.querySelector('svg, img') ? 'a page' : output.innerText", { "a page" }, "Quarterly report" },
        { "a vela cell computes 20!", "20!", text, { "2432902008176640000" }, "20!" },
        // The factorial of the value cell's rate (6).
        { "a cell takes another cell's value", "vela: {{ rate }}!", text, { "720" }, "{{ rate }}!" },
        { "a failing cell shows its error", "const missing = null;\nmissing.field", text,
            { "TypeError", "missing.field" }, "missing.field" },
        { "a Markdown cell shows its code blocks", std::string(fenced_markdown),
            "Array.from(output.querySelectorAll('pre code'), (code) => code.className + ': ' + code.innerText)"
            "  .join('\\n')",
            { "language-sql: SELECT name FROM scores WHERE points > 20", "language-js: const total = 6 * 7;" },
            "Queries" },
    };
}

PageStep run_cell(CellCase const& cell)
{
    return run_in_new_input(cell.name, cell.source, cell.expected, cell.output);
}

// Waits until a notebook file that holds every cell lies at `path`, or, with no path, in the home's documents
// folder.
HostStep notebook_written(std::string name, Folders const& folders, std::optional<fs::path> path)
{
    return { std::move(name), [folders, path](DesktopHost&, HostDone done) {
                auto const files
                    = path ? std::vector<fs::path> { *path } : saved_notebooks(folders.home() / "Documents");
                for (auto const& file : files) {
                    auto const text = file_text(file);
                    auto const cells = cell_cases(folders.work() / "scores.csv");
                    bool const complete = std::ranges::all_of(
                        cells, [&](CellCase const& cell) { return text.find(cell.marker) != std::string::npos; });
                    if (complete)
                        return done(true, {});
                }
                done(false, "no complete notebook file yet");
            } };
}

// Scrolls the notebook to its top, its middle (the Typst cell) and its end and takes a screenshot of each view into
// `folder`, named after `theme`.
void add_screenshots(std::vector<Step>& steps, fs::path const& folder, std::string_view theme)
{
    struct View {
        std::string_view name;
        std::string_view cell;
        std::string_view block;
    };
    for (auto const& view : { View { "top", "cells[0]", "start" }, View { "middle", "cells[4]", "center" },
             View { "end", "cells[cells.length - 1]", "end" } }) {
        // The focused new input would draw the view back to itself.
        auto const cell = "const cells = document.querySelectorAll('div.cell-container');"
                          "const cell = "
            + std::string(view.cell) + ";";
        steps.emplace_back(PageStep { "the notebook's " + std::string(view.name) + " is scrolled into view",
            cell + "document.activeElement?.blur();cell.scrollIntoView({ block: '" + std::string(view.block)
                + "' });return true;",
            cell
                + "const box = cell.getBoundingClientRect();"
                  "return box.top < window.innerHeight && box.bottom > 0 ? 'in view' : 'at ' + box.top;",
            { "in view" } });
        steps.emplace_back(settled());
        steps.emplace_back(
            screenshot(folder / ("journey_" + std::string(theme) + "_" + std::string(view.name) + ".png")));
    }
}

// Code blocks take the colours of the window's theme: the JavaScript `const` as the light or the dark theme paints it.
PageStep keyword_coloured(std::string_view theme, std::string colour)
{
    return { "the JavaScript input is coloured in the " + std::string(theme) + " theme", {},
        "const keyword = Array.from(document.querySelectorAll('div.cell-container pre span'))"
        "  .find((span) => span.textContent.trim() === 'const');"
        "return keyword ? getComputedStyle(keyword).color : 'not coloured';",
        { std::move(colour) } };
}

// Each code block of the Markdown cell's output ends up coloured, the JavaScript `const` as the theme paints it.
PageStep output_code_coloured(std::string_view theme, std::string colour)
{
    return { "the Markdown output's code blocks are coloured in the " + std::string(theme) + " theme", {},
        "const blocks = Array.from(document.querySelectorAll('div.output-block pre code[class^=\"language-\"]'));"
        "if (blocks.length !== 2) return blocks.length + ' code blocks';"
        "const shown = blocks.map((code) => code.querySelector('span[style*=\"color\"]') ? 'coloured' : 'plain');"
        "const keyword = Array.from(blocks[1].querySelectorAll('span'))"
        "  .find((span) => span.textContent.trim() === 'const');"
        "return shown.join(' ') + ' ' + (keyword ? getComputedStyle(keyword).color : 'no keyword');",
        { "coloured coloured " + std::move(colour) } };
}

std::vector<Step> fill_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    for (auto const& cell : cell_cases(folders.work() / "scores.csv"))
        steps.emplace_back(run_cell(cell));
    steps.emplace_back(PageStep { "a right click on an input opens its menu",
        "const block = document.querySelector('div.cell-container div.input-block');"
        "const box = block.getBoundingClientRect();"
        "block.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,"
        "  clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));"
        "return true;",
        "const menu = document.querySelector('div.input-action');"
        "if (!menu || getComputedStyle(menu.querySelector('div.dropdown-menu')).display === 'none') return 'closed';"
        "return Array.from(menu.querySelectorAll('.dropdown-item'), (item) => item.textContent.trim()).join(' | ');",
        { "Edit", "Copy the source" } });
    steps.emplace_back(PageStep { "a click elsewhere closes the menu",
        "document.querySelector('div.cell-container div.output-block').click();"
        "return true;",
        "return document.querySelector('div.input-action') ? 'open' : 'closed';", { "closed" } });
    // Ctrl+S writes a notebook without a file into the working folder, which starts as the home's documents folder.
    steps.emplace_back(PageStep { "Ctrl+S is pressed",
        "document.body.dispatchEvent(new KeyboardEvent('keydown',"
        "  { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }));"
        "return true;",
        {}, {} });
    steps.emplace_back(notebook_written("Ctrl+S writes the notebook", folders, std::nullopt));
    // Saving through the sidebar's dialog writes the notebook where the user says and remembers it for the next start.
    steps.emplace_back(PageStep { "the sidebar's save button is clicked", {},
        "const button = document.querySelector('a[title^=\"Save the notebook as\"]');"
        "if (!button) return 'no save button';"
        "button.click();"
        "return 'clicked';",
        { "clicked" } });
    steps.emplace_back(answer_file_dialog(folders.work() / "journey.vela"));
    steps.emplace_back(
        notebook_written("the dialog's file holds the notebook", folders, folders.work() / "journey.vela"));
    // Every run has ended: the tab, now showing no unsaved change, shows no run under way either.
    steps.emplace_back(PageStep { "the tab shows no run under way", {},
        "return document.querySelector('li.notebook-tab .notebook-tab-spin') ? 'running' : 'idle';", { "idle" } });
    steps.emplace_back(keyword_coloured("light", "rgb(167, 29, 93)"));
    steps.emplace_back(output_code_coloured("light", "rgb(167, 29, 93)"));
    add_screenshots(steps, screenshots, "light");
    return steps;
}

std::vector<Step> reopen_steps(fs::path const& csv, fs::path const& screenshots)
{
    // Each cell in its place, its source (a Markdown cell shows its output only) and then its output text.
    PageStep cells { "the notebook comes back with its cells and outputs", {},
        "return Array.from(document.querySelectorAll('div.cell-container'), (cell) => cell.innerText).join('\\n');",
        {} };
    for (auto const& cell : cell_cases(csv)) {
        cells.expected.push_back(cell.marker);
        if (cell.output == "output.innerText")
            cells.expected.push_back(cell.expected.back());
    }
    std::vector<Step> steps { page_ready(), std::move(cells), keyword_coloured("dark", "rgb(180, 142, 173)"),
        output_code_coloured("dark", "rgb(180, 142, 173)") };
    add_screenshots(steps, screenshots, "dark");
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    if (phase == "fill")
        return fill_steps(folders, screenshots);
    return reopen_steps(folders.work() / "scores.csv", screenshots);
}

TEST(NotebookJourney, CellsRunSaveAndComeBackInTheNextSession)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    write_text(folders.work() / "scores.csv", "name,points\nLinus,12\nAda,42\nGrace,37\n");
    use_color_scheme(folders, "prefer-light");

    // The first start fills the notebook, saves it twice (Ctrl+S and the save dialog) and closes.
    expect_phase_passes("fill", folders);
    // Nothing of the run lands in the checkout: the database lies in the test's project folder.
    EXPECT_TRUE(fs::exists(folders.project() / "data" / "vela.db"));
    // What the highlighter worked out of the JavaScript cell's patterns is kept with the user's caches, so that
    // the next session colours JavaScript sooner.
    EXPECT_TRUE(fs::is_regular_file(folders.cache_home() / "vela" / "highlight" / "javascript.patterns"));

    use_color_scheme(folders, "prefer-dark");
    expect_phase_passes("reopen", folders);

    expect_light_and_dark("journey_light_top.png", "journey_dark_top.png");
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
