// Right answers on the files a user brings, in the real window: SQL cells over a JSON table whose first fraction
// comes late, a CSV with an empty field, exact decimals and a huge double; a Typst cell's error with its place; a
// Jupyter notebook whose cell printed on both streams beside a plot (in both themes); a Typst file that imports its
// neighbour. The first start runs in the light theme, the second in the dark one.
#include "journey/support/journey.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;

// 150 records of whole numbers, then the first fraction: a sample of the first records would type the column as
// integers and round 30.5.
std::string late_fraction_json()
{
    std::string text = "[";
    for (int record = 0; record < 150; ++record)
        text += R"({"mpg": 18}, )";
    return text + R"({"mpg": 30.5}, {"mpg": 20})" + "]";
}

// A training cell as a Jupyter front end saves it: an epoch log, a warning on the error stream, a plot (its base64
// split into lines) and a printed prediction; and a cell with no source that still shows a result.
constexpr std::string_view training_notebook = R"json({
 "nbformat": 4, "nbformat_minor": 5, "metadata": {},
 "cells": [
  { "cell_type": "markdown", "metadata": {}, "source": ["# Training run\n", "A log on both streams, then a plot."] },
  { "cell_type": "code", "execution_count": 1, "metadata": {},
    "source": ["model.fit(x, y)\n", "print(model.predict(x_new))"],
    "outputs": [
      { "output_type": "stream", "name": "stdout",
        "text": ["epoch 1/3 loss 0.91\n", "epoch 2/3 loss 0.42\n", "epoch 3/3 loss 0.17\n"] },
      { "output_type": "stream", "name": "stderr", "text": ["UserWarning: the learning rate is high\n"] },
      { "output_type": "display_data", "metadata": {},
        "data": { "image/png": ["iVBORw0KGgoAAAANSUhEUgAAABgAAAAMCAIAAAD3UuoiAAAAF0lEQVR4nGM4YWNDFcQwatCoQaMG4UMAtQRo\n",
                                "ENCuP2IAAAAASUVORK5CYII=\n"],
                  "text/plain": ["<Figure size 640x480>"] } },
      { "output_type": "stream", "name": "stdout", "text": ["[1 0 1]\n"] }
    ] },
  { "cell_type": "code", "execution_count": 2, "metadata": {}, "source": [],
    "outputs": [ { "output_type": "execute_result", "execution_count": 2, "metadata": {},
                   "data": { "text/plain": ["shown by a cell with no source"] } } ] }
 ]
})json";

struct CellCase {
    std::string name;
    std::string source;
    std::vector<std::string> expected;
};

std::vector<CellCase> cell_cases(Folders const& folders)
{
    auto const cars = (folders.work() / "cars.json").string();
    auto const ages = (folders.work() / "ages.csv").string();
    return {
        { "a value cell names the files", "{\"cars\": " + js_string(cars) + ", \"ages\": " + js_string(ages) + "}",
            { "ages", "cars" } },
        { "a FROM-first query sums the late fractions exactly", "FROM cars\nSELECT sum(mpg) AS total, max(mpg) AS top",
            { "2750.5", "30.5" } },
        { "an empty CSV field is a missing age", "SELECT avg(age) AS mean, count(age) AS known FROM ages",
            { "35", "2" } },
        { "decimals keep their scale and a huge double its short form",
            "SELECT 1.10::DECIMAL(5,2) AS price, 1e300 * 10 AS huge", { "1.10", "1e+301" } },
        { "a Typst error says where it is", "= Report\n#let rate = (", { "unclosed delimiter at line 2, column 13" } },
        // The hint stands on a line of its own below the error.
        { "a Typst error keeps its hint on its own line", "= Report\n#rate-of-growth",
            { "unknown variable: rate-of-growth at line 2, column 2\nhint: if you meant to use subtraction" } },
    };
}

PageStep run_cell(CellCase const& cell)
{
    return run_in_new_input(cell.name, cell.source, cell.expected, "output.innerText");
}

// Opens `path` through the sidebar's open button and its file chooser.
std::vector<Step> open_file(fs::path const& path)
{
    return {
        PageStep { "the sidebar's open button is clicked for " + path.filename().string(), {},
            "const button = document.querySelector('a[title=\"Open a file\"]');"
            "if (!button) return 'no open button';"
            "button.click();"
            "return 'clicked';",
            { "clicked" } },
        answer_file_dialog(path),
    };
}

// The imported training cell: its log, the marked warning, the plot and the prediction, in the order they came.
PageStep training_cell_shown()
{
    return { "the imported cell shows its log, its warning apart, its plot and its prediction", {},
        "const output = Array.from(document.querySelectorAll('div.output-block'))"
        "  .find((block) => block.querySelector('pre.stderr'));"
        "if (!output) return 'no warning block yet among ' + document.querySelectorAll('div.cell-container').length + "
        "' cells';"
        "const warning = output.querySelector('pre.stderr');"
        "const marked = getComputedStyle(warning).borderLeftWidth !== '0px' ? 'marked' : 'unmarked';"
        "const image = output.querySelector('img');"
        "const drawn = image && image.complete && image.naturalWidth === 24 ? 'plot drawn' : 'no plot';"
        "const empty = Array.from(document.querySelectorAll('div.output-block'))"
        "  .some((block) => block.innerText.includes('shown by a cell with no source')) ? 'sourceless kept' : '';"
        "return [output.innerText, marked, drawn, empty].join(' | ');",
        { "epoch 1/3", "epoch 3/3", "UserWarning: the learning rate is high", "[1 0 1]", "marked", "plot drawn",
            "sourceless kept" } };
}

std::vector<Step> scrolled_screenshot(std::string const& selector, fs::path const& path)
{
    return {
        PageStep { "the view is scrolled to " + selector,
            "document.activeElement?.blur();"
            "const found = document.querySelector("
                + js_string(selector)
                + ");"
                  "if (found) found.scrollIntoView({ block: 'center' });"
                  "return true;",
            {}, {} },
        settled(),
        screenshot(path),
    };
}

std::vector<Step> light_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    for (auto const& cell : cell_cases(folders))
        steps.emplace_back(run_cell(cell));
    for (auto& step :
        scrolled_screenshot("div.cell-container:nth-last-child(2)", screenshots / "answers_light_sql.png"))
        steps.push_back(std::move(step));

    for (auto& step : open_file(folders.work() / "training.ipynb"))
        steps.push_back(std::move(step));
    steps.emplace_back(training_cell_shown());
    for (auto& step : scrolled_screenshot("pre.stderr", screenshots / "answers_light_jupyter.png"))
        steps.push_back(std::move(step));

    return steps;
}

std::vector<Step> dark_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    // The session brings the imported notebook back; opening it again shows its tab.
    for (auto& step : open_file(folders.work() / "training.ipynb"))
        steps.push_back(std::move(step));
    steps.emplace_back(training_cell_shown());
    for (auto& step : scrolled_screenshot("pre.stderr", screenshots / "answers_dark_jupyter.png"))
        steps.push_back(std::move(step));

    // A Typst file beside its style file, in a notebook of its own: its cell compiles in the file's folder.
    steps.emplace_back(PageStep { "a new notebook is made", {},
        "const button = document.querySelector('a[title=\"New notebook\"]');"
        "if (!button) return 'no new button';"
        "button.click();"
        "return 'clicked';",
        { "clicked" } });
    steps.emplace_back(PageStep { "the new notebook is active", {},
        "return document.querySelectorAll('div.cell-container').length === 1 ? 'empty' : 'not yet';", { "empty" } });
    for (auto& step : open_file(folders.work() / "paper" / "main.typ"))
        steps.push_back(std::move(step));
    // Run all acts on the cells shown when it is clicked: the file's cell must be there first.
    steps.emplace_back(PageStep { "the Typst file's cell shows", {},
        "return Array.from(document.querySelectorAll('div.cell-container'))"
        "  .some((cell) => cell.innerText.includes('style.typ')) ? 'shown' : 'not yet';",
        { "shown" } });
    steps.emplace_back(PageStep { "the Typst file's cell runs and shows its page",
        "const button = document.querySelector('a[title=\"Run all cells\"]');"
        "if (button) button.click();"
        "return true;",
        "const output = Array.from(document.querySelectorAll('div.cell-container'))"
        "  .find((cell) => cell.innerText.includes('style.typ'))?.querySelector('div.output-block');"
        "if (!output) return 'no output yet';"
        "return output.querySelector('svg, img') ? 'a page' : output.innerText;",
        { "a page" } });
    for (auto& step : scrolled_screenshot("div.output-block", screenshots / "answers_dark_typst.png"))
        steps.push_back(std::move(step));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    if (phase == "light")
        return light_steps(folders, screenshots);
    return dark_steps(folders, screenshots);
}

TEST(AnswersJourney, FilesAUserBringsGiveRightAnswers)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    write_text(folders.work() / "cars.json", late_fraction_json());
    write_text(folders.work() / "ages.csv", "name,age\nann,30\nbo,\ncy,40\n");
    write_text(folders.work() / "training.ipynb", training_notebook);
    fs::create_directories(folders.work() / "paper");
    write_text(folders.work() / "paper" / "style.typ", "#let title = [Quarterly answers]\n");
    write_text(folders.work() / "paper" / "main.typ",
        "#set page(width: 8cm, height: auto)\n#import \"style.typ\": title\n= #title\nRead beside its style file.\n");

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
