// A working day in the real window, as a user who types and never leaves the keyboard for long: Ctrl+S and Ctrl+L act
// from every editor the cursor can be in, a copied source is on the desktop's clipboard, an export says which file it
// wrote, a page a cell returns shows its text, and work left unsaved at a close (an imported Jupyter notebook among
// it) is there again at the next start.
#include "journey/support/journey.hpp"
#include "support/file_text.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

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

// Script pieces the steps share: `press(element, key, shift)` fires a Ctrl chord (or Shift+Enter) at an element as
// the keyboard does; `typeInto(element, text)` types a text.
constexpr std::string_view helpers
    = "const press = (element, key, options) => element.dispatchEvent(new KeyboardEvent('keydown',"
      "  Object.assign({ key, code: key.length === 1 ? 'Key' + key.toUpperCase() : key, bubbles: true,"
      "    cancelable: true }, options)));"
      "const typeInto = (element, text) => { element.focus(); element.value = text;"
      "  element.dispatchEvent(new Event('input', { bubbles: true })); };"
      "const newInput = () => { const cells = document.querySelectorAll('div.cell-container');"
      "  return cells[cells.length - 1].querySelector('textarea'); };";

std::string script(std::string_view body)
{
    return std::string(helpers) + std::string(body);
}

// A cell written into the new input and run with Shift+Enter; done once the page shows `marker` in a cell's output.
PageStep run_cell(std::string name, std::string source, std::string marker)
{
    return { std::move(name),
        script("typeInto(newInput(), " + js_string(source)
            + "); press(newInput(), 'Enter', { shiftKey: true });"
              "return true;"),
        "return Array.from(document.querySelectorAll('div.output-block'), (block) => block.innerText).join(' | ');",
        { std::move(marker) } };
}

// The notebook files in `folder` (not in its `.vela` folder) and their texts, joined.
std::string notebook_texts(fs::path const& folder)
{
    std::string texts;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".vela")
            texts.append(file_text(entry.path())).append("\n");
    }
    return texts;
}

// Done once a notebook file in `folder` holds `marker`.
HostStep saved_with(std::string name, fs::path folder, std::string marker)
{
    return { std::move(name), [folder, marker](DesktopHost&, HostDone done) {
                bool const found = notebook_texts(folder).find(marker) != std::string::npos;
                done(found, found ? std::string() : "no notebook file holds " + marker);
            } };
}

// Opens the menu of the first block of `kind` ("input" or "output") with a right click and clicks its entry `label`.
std::vector<Step> choose_from_menu(std::string_view kind, std::string label)
{
    auto const block = "document.querySelector('div.cell-container div." + std::string(kind) + "-block')";
    return {
        // Right-clicked again while it is closed: a render under way (the explorer after a save) may close it.
        PageStep { "the " + std::string(kind) + " menu opens", {},
            "const menu = document.querySelector('div." + std::string(kind)
                + "-action');"
                  "if (!menu) {"
                  "  const block = "
                + block
                + ";"
                  "  const box = block.getBoundingClientRect();"
                  "  block.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,"
                  "    clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));"
                  "  return 'closed';"
                  "}"
                  "return Array.from(menu.querySelectorAll('.dropdown-item'), (item) => item.textContent.trim())"
                  "  .join(' | ');",
            { label } },
        PageStep { "\"" + label + "\" is chosen", {},
            "const item = Array.from(document.querySelectorAll('div." + std::string(kind)
                + "-action .dropdown-item')).find((entry) => entry.textContent.trim() === " + js_string(label)
                + ");"
                  "if (!item) return 'no entry';"
                  "item.click();"
                  "return 'chosen';",
            { "chosen" } },
    };
}

// Done once a cell's input editor (not the new input) is open: what is pressed in it must reach it.
PageStep input_editor_open()
{
    return { "the cell's input editor is open", {},
        script("const area = document.querySelector('div.cell-container div.input-block textarea');"
               "return area && area !== newInput() ? 'open' : 'not yet';"),
        { "open" } };
}

// The notice in the window's corner: its text and the file it names.
PageStep notice_shows(std::string name, std::vector<std::string> expected)
{
    return { std::move(name), {},
        "const notice = document.querySelector('div.notification.notice');"
        "return notice ? notice.innerText : 'no notice';",
        std::move(expected) };
}

std::vector<Step> shortcut_steps(Folders const& folders, fs::path const& screenshots)
{
    auto const documents = folders.home() / "Documents";
    std::vector<Step> steps { page_ready() };

    // The new input has the focus as the page opens: Ctrl+S there writes the notebook. (A JavaScript cell: a
    // Markdown cell shows its output only, and its source is edited in place of it.)
    steps.emplace_back(run_cell("a JavaScript cell runs", "const note = 'Morning ' + 'notes';\nnote", "Morning notes"));
    steps.emplace_back(PageStep { "Ctrl+S is pressed in the new input",
        script("typeInto(newInput(), 'a draft'); press(newInput(), 's', { ctrlKey: true }); return true;"), {}, {} });
    steps.emplace_back(saved_with("Ctrl+S from the new input writes the notebook", documents, "Morning notes"));

    // In a cell's input editor, what the editor holds is what is written.
    for (auto& step : choose_from_menu("input", "Edit"))
        steps.emplace_back(std::move(step));
    steps.emplace_back(input_editor_open());
    steps.emplace_back(PageStep { "Ctrl+S is pressed in the cell's input editor",
        script("const area = document.querySelector('div.cell-container div.input-block textarea');"
               "if (!area || area === newInput()) return 'no editor';"
               "typeInto(area, \"const note = 'Morning notes, edited in the cell';\\nnote\");"
               "press(area, 's', { ctrlKey: true });"
               "return 'pressed';"),
        {}, {} });
    steps.emplace_back(
        saved_with("Ctrl+S from the cell's editor writes what it holds", documents, "edited in the cell"));
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "workday_light_cell_editor.png"));

    // The search page's text area: Ctrl+S there still saves the notebook behind it.
    steps.emplace_back(run_cell("a second cell runs", "const note = 'Afternoon ' + 'notes';\nnote", "Afternoon notes"));
    steps.emplace_back(PageStep { "the search page opens", {},
        "if (document.querySelector('div.cell-container')) {"
        "  document.querySelector('a[title=\"Search\"]')?.click();"
        "  return 'closed';"
        "}"
        "return document.querySelector('textarea') ? 'open' : 'closed';",
        { "open" } });
    steps.emplace_back(PageStep { "Ctrl+S is pressed in the search text area",
        script("const area = document.querySelector('textarea');"
               "typeInto(area, 'notes');"
               "press(area, 's', { ctrlKey: true });"
               "return true;"),
        {}, {} });
    steps.emplace_back(
        saved_with("Ctrl+S from the search text area writes the notebook", documents, "Afternoon notes"));
    steps.emplace_back(PageStep { "Ctrl+L is pressed in the search text area",
        script("press(document.querySelector('textarea'), 'l', { ctrlKey: true }); return true;"), {}, {} });
    steps.emplace_back(PageStep { "back on the notebook, it is empty", {},
        "if (!document.querySelector('div.cell-container')) {"
        "  document.querySelector('a[title=\"Search\"]')?.click();"
        "  return 'no notebook yet';"
        "}"
        "return document.querySelectorAll('div.cell-container').length + ' containers';",
        { "1 containers" } });

    // Ctrl+L from the cell's editor empties the notebook, leaving the new input alone.
    steps.emplace_back(run_cell("a third cell runs", "const note = 'Evening ' + 'notes';\nnote", "Evening notes"));
    for (auto& step : choose_from_menu("input", "Edit"))
        steps.emplace_back(std::move(step));
    steps.emplace_back(input_editor_open());
    steps.emplace_back(PageStep { "Ctrl+L is pressed in the cell's input editor",
        script("const area = document.querySelector('div.cell-container div.input-block textarea');"
               "if (!area || area === newInput()) return 'no editor';"
               "press(area, 'l', { ctrlKey: true });"
               "return 'pressed';"),
        "return document.querySelectorAll('div.cell-container').length + ' containers';", { "1 containers" } });
    return steps;
}

constexpr std::string_view copied_source = "const heading = 'Copied ' + 'heading';\nheading";

std::vector<Step> clipboard_steps(fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready(), run_cell("a cell runs", std::string(copied_source), "Copied heading") };
    for (auto& step : choose_from_menu("input", "Copy the source"))
        steps.emplace_back(std::move(step));
    steps.emplace_back(HostStep { "the desktop's clipboard holds the source", [](DesktopHost& host, HostDone done) {
                                     host.read_clipboard_text([done](std::optional<std::string> text) {
                                         bool const copied = text && *text == copied_source;
                                         done(copied, "the clipboard holds " + text.value_or("no text"));
                                     });
                                 } });
    steps.emplace_back(screenshot(screenshots / "workday_light_copied.png"));
    return steps;
}

std::vector<Step> export_steps(Folders const& folders, fs::path const& screenshots, std::string_view theme)
{
    std::vector<Step> steps { page_ready(),
        run_cell("a table cell runs", R"([{"city": "Lyon", "rain": 12}, {"city": "Oslo", "rain": 30}])", "Oslo") };
    for (auto& step : choose_from_menu("output", "Export as CSV"))
        steps.emplace_back(std::move(step));
    // The notebook has no file: the export lands in the working folder, the home's documents folder.
    auto const documents = (folders.home() / "Documents").string();
    steps.emplace_back(notice_shows(
        "the notice names the file it wrote", { "Written: Untitled-", ".csv", documents, "Show in folder" }));
    steps.emplace_back(HostStep {
        "the file named is on the disk", [folders](DesktopHost&, HostDone done) {
            std::error_code error;
            for (auto const& entry : fs::directory_iterator(folders.home() / "Documents", error)) {
                if (entry.path().extension() == ".csv" && file_text(entry.path()).find("Oslo") != std::string::npos)
                    return done(true, {});
            }
            done(false, "no CSV file with the rows");
        } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("workday_" + std::string(theme) + "_exported.png")));
    return steps;
}

std::vector<Step> html_steps(fs::path const& screenshots, std::string_view theme)
{
    std::vector<Step> steps { page_ready(),
        run_cell("a cell returns a page",
            R"({"mime_type": "text/html", "content": "<h3>Inline report</h3><p>Rain fell <b>twice</b>.</p>)"
            R"(<script>document.title = 'ran'</script>"})",
            "Inline report") };
    steps.emplace_back(PageStep { "the page's text shows, and nothing of it ran", {},
        "const page = document.querySelector('div.output-block div.html-output');"
        "if (!page) return 'no page';"
        "const box = page.getBoundingClientRect();"
        "return page.querySelector('h3').innerText + ' / ' + page.innerText.includes('twice') + ' / '"
        "  + (box.height > 20 ? 'tall enough' : 'flat') + ' / ' + (document.title === 'ran' ? 'ran' : 'inert')"
        "  + ' / ' + (page.querySelector('script') ? 'script kept' : 'no script');",
        { "Inline report", "true", "tall enough", "inert", "no script" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("workday_" + std::string(theme) + "_html_output.png")));
    return steps;
}

// A small Jupyter notebook of one code cell.
constexpr std::string_view jupyter_text
    = R"({"cells": [{"cell_type": "markdown", "metadata": {}, "source": ["## Imported plan"]}],)"
      R"( "metadata": {}, "nbformat": 4, "nbformat_minor": 5})";

std::vector<Step> unsaved_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    // A notebook of its own, saved, then changed again.
    steps.emplace_back(run_cell("a first notebook's cell runs", "## Saved part", "Saved part"));
    // Saved through the sidebar's dialog, which records the file for the next start.
    steps.emplace_back(PageStep { "the sidebar's save button is clicked", {},
        "const button = document.querySelector('a[title^=\"Save the notebook as\"]');"
        "if (!button) return 'no save button';"
        "button.click();"
        "return 'clicked';",
        { "clicked" } });
    steps.emplace_back(answer_file_dialog(folders.home() / "Documents" / "diary.vela"));
    steps.emplace_back(saved_with("the first notebook is on the disk", folders.home() / "Documents", "Saved part"));
    // The page shows the saved notebook under its new name before anything is typed into it.
    steps.emplace_back(PageStep { "the tab is named after the file", {},
        "return Array.from(document.querySelectorAll('li.notebook-tab'), (tab) => tab.innerText.trim()).join(' | ');",
        { "diary.vela" } });
    steps.emplace_back(run_cell("an unsaved cell is added to it", "## Unsaved addition", "Unsaved addition"));
    // The imported notebook, opened from the explorer, gets a cell too.
    steps.emplace_back(PageStep { "the imported notebook opens from the explorer", {},
        "const entry = Array.from(document.querySelectorAll('aside *')).find((node) => node.children.length === 0"
        "  && node.textContent.trim() === 'plan.ipynb');"
        "if (!entry) return 'not listed';"
        "entry.click();"
        "return document.querySelectorAll('li.notebook-tab').length + ' tabs';",
        { "2 tabs" } });
    steps.emplace_back(PageStep { "the imported notebook shows its cell", {},
        "return document.querySelectorAll('div.cell-container').length + ' containers';", { "2 containers" } });
    steps.emplace_back(
        run_cell("an unsaved cell is added to the imported notebook", "## Added to the plan", "Added to the plan"));
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "workday_light_before_quit.png"));
    return steps;
}

std::vector<Step> restart_steps(fs::path const& screenshots)
{
    // Both notebooks are back as they were left: their added cells shown, and each still unsaved.
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep { "both tabs come back", {},
        "return Array.from(document.querySelectorAll('li.notebook-tab'), (tab) => tab.innerText.trim()).join(' | ');",
        { "diary.vela", "plan.ipynb" } });
    for (std::string_view tab : { "plan.ipynb", "diary.vela" }) {
        steps.emplace_back(PageStep { "the tab " + std::string(tab) + " shows its unsaved cell",
            "const tab = Array.from(document.querySelectorAll('li.notebook-tab')).find((item) =>"
            "  item.innerText.includes("
                + js_string(tab)
                + "));"
                  "if (!tab) return 'no tab';"
                  "(tab.querySelector('a') ?? tab).click();"
                  "return true;",
            "return Array.from(document.querySelectorAll('div.cell-container'), (cell) => cell.innerText).join(' | ');",
            { tab == "plan.ipynb" ? "Added to the plan" : "Unsaved addition" } });
    }
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "workday_dark_restored.png"));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    if (phase == "shortcuts")
        return shortcut_steps(folders, screenshots);
    if (phase == "clipboard")
        return clipboard_steps(screenshots);
    if (phase == "export-light")
        return export_steps(folders, screenshots, "light");
    if (phase == "export-dark")
        return export_steps(folders, screenshots, "dark");
    if (phase == "html-light")
        return html_steps(screenshots, "light");
    if (phase == "html-dark")
        return html_steps(screenshots, "dark");
    if (phase == "unsaved")
        return unsaved_steps(folders, screenshots);
    return restart_steps(screenshots);
}

class WorkdayJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_project(m_folders);
        use_color_scheme(m_folders, "prefer-light");
    }

    test_support::TemporaryFolder m_temporary;
    Folders const m_folders { m_temporary.path() };
};

TEST_F(WorkdayJourney, ShortcutsActFromEveryEditor)
{
    expect_phase_passes("shortcuts", m_folders);
}

TEST_F(WorkdayJourney, ACopiedSourceIsOnTheDesktopsClipboard)
{
    expect_phase_passes("clipboard", m_folders);
}

TEST_F(WorkdayJourney, AnExportSaysWhichFileItWroteInBothThemes)
{
    expect_phase_passes("export-light", m_folders);
    use_color_scheme(m_folders, "prefer-dark");
    expect_phase_passes("export-dark", m_folders);
}

TEST_F(WorkdayJourney, APageACellReturnsShowsItsTextInBothThemes)
{
    expect_phase_passes("html-light", m_folders);
    use_color_scheme(m_folders, "prefer-dark");
    expect_phase_passes("html-dark", m_folders);
}

TEST_F(WorkdayJourney, WorkLeftUnsavedComesBackAtTheNextStart)
{
    write_text(m_folders.home() / "Documents" / "plan.ipynb", jupyter_text);
    expect_phase_passes("unsaved", m_folders);
    // The close kept the imported notebook's work as a notebook file of its own.
    EXPECT_TRUE(fs::exists(m_folders.home() / "Documents" / ".vela" / "tmp" / "plan.ipynb.vela"));
    use_color_scheme(m_folders, "prefer-dark");
    expect_phase_passes("restart", m_folders);
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
