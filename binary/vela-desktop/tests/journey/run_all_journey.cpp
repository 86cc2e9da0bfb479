// "Run all cells" as it goes in the real window, in both themes: each state the cells pass through is recorded by the
// page: the script runs first, its strip running (its bar blinking) and its output a progress bar, then the SQL cells
// run; at the end every cell shows its output, none is running, the tab shows no run and the page holds nothing it
// drew for itself.
#include "journey/support/journey.hpp"

#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

fs::path notebook_file(Folders const& folders)
{
    return folders.work() / "run.vela";
}

// A script that keeps its helper busy for a while, then cheap SQL cells that wait for it.
std::string notebook_text()
{
    vela_notebook::notebook::Notebook notebook;
    notebook.read_javascript("const end = Date.now() + 2000; while (Date.now() < end) {} 'looped'");
    for (int index = 1; index <= 3; ++index)
        notebook.read_sql("SELECT " + std::to_string(index) + " AS cell");
    return notebook.to_toml();
}

// Each cell's running state as the page shows it: "running", "waiting" (running, still, behind a cell it waits for) or
// "idle", and whether its output is a progress bar.
std::string const cell_states
    = "return Array.from(document.querySelectorAll('div.cell-container'), (cell) => {"
      "  const action = cell.querySelector('div.cell-action');"
      "  if (!action) return 'no strip';"
      "  const state = action.classList.contains('is-waiting') ? 'waiting'"
      "    : action.classList.contains('is-running') ? 'running' : 'idle';"
      "  return state + (cell.querySelector('div.output-block [role=progressbar]') ? ' with progress' : '');"
      "}).join(' | ');";

std::vector<Step> run_steps(Folders const& folders, fs::path const& screenshots, std::string const& theme)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep {
        "the file is opened", "document.querySelector('[title=\"Open a file\"]').click(); return true;", {}, {} });
    steps.emplace_back(answer_file_dialog(notebook_file(folders)));
    steps.emplace_back(PageStep { "the notebook opens with its cells", {},
        "return document.querySelectorAll('div.cell-container div.cell-action').length + ' cells';", { "4 cells" } });
    // Each state the cells pass through, as the page shows it, and the colours of the running cell's bar, read at
    // every frame by the page itself: the bar blinks only from a second into the run until the script ends, a window
    // that a step after the screenshot below can miss under load.
    steps.emplace_back(PageStep { "Run all cells is clicked",
        "const states = () => { " + cell_states
            + " };"
              "window.barColours = new Set();"
              "const sampleBar = () => {"
              "  const bar = document.querySelector('div.cell-action.is-running div.cell-spacing');"
              "  if (bar) {"
              "    const style = getComputedStyle(bar);"
              "    window.barColours.add(style.backgroundColor + ' at ' + style.opacity);"
              "  }"
              "  if (window.barColours.size < 2) requestAnimationFrame(sampleBar);"
              "};"
              "requestAnimationFrame(sampleBar);"
              "window.seenStates = [states()];"
              "new MutationObserver(() => {"
              "  const now = states();"
              "  if (window.seenStates[window.seenStates.length - 1] !== now) window.seenStates.push(now);"
              "}).observe(document.querySelector('div.notebook-cells'), { subtree: true, childList: true, attributes: "
              "true });"
              "document.querySelector('a[title=\"Run all cells\"]').click(); return true;",
        "return window.seenStates.join(' ; ');", { "running with progress | idle | idle | idle | no strip" } });
    steps.emplace_back(screenshot(screenshots / ("run_all_" + theme + "_running.png")));
    // The script runs on for a while: its bar blinks, fading and coming back.
    steps.emplace_back(PageStep { "the running cell's bar blinks", {},
        "if (window.barColours.size > 1) return 'blinks';"
        "const running = document.querySelector('div.cell-action.is-running') !== null;"
        "return (running ? 'running, ' : 'no cell running, ') + window.barColours.size + ' colours so far';",
        { "blinks" } });
    steps.emplace_back(screenshot(screenshots / ("run_all_" + theme + "_blinking.png")));
    steps.emplace_back(PageStep { "the cells pass through each state", {}, "return window.seenStates.join(' ; ');",
        // The script runs alone, its strip running and its output a progress bar; then the SQL cells run.
        { "running with progress | idle | idle | idle | no strip ; ", " | running with progress | ",
            "; idle | idle | idle | idle | no strip" } });
    steps.emplace_back(PageStep { "every cell shows its output", {},
        "return Array.from(document.querySelectorAll('div.cell-container div.output-block'),"
        "  (output) => output.innerText.trim()).join(' | ');",
        { "looped", "cell\n1", "cell\n3" } });
    steps.emplace_back(PageStep { "no cell is running", {}, cell_states, { "idle | idle | idle | idle | no strip" } });
    steps.emplace_back(PageStep { "the tab shows no run", {},
        "return document.querySelector('li.notebook-tab .notebook-tab-spin') ? 'running' : 'idle';", { "idle" } });
    // The samples the page draws to load the outputs' font faces are gone once drawn.
    steps.emplace_back(PageStep { "no font sample stays in the page", {},
        "return document.querySelectorAll('body > div.output-block').length + ' samples';", { "0 samples" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("run_all_" + theme + "_done.png")));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    return run_steps(folders, screenshots, std::string(phase));
}

TEST(RunAllJourney, RunningCellsShowTheirStateAndEndIdleInBothThemes)
{
    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        write_text(notebook_file(folders), notebook_text());
        use_color_scheme(folders, "prefer-" + std::string(theme));
        expect_phase_passes(theme, folders);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
