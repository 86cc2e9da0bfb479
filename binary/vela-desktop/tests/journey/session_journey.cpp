// A session in the real window as the user's day changes around it: the desktop turns dark while the window runs,
// and later the user picks the light theme in the settings — each time the page, the highlighted sources, the
// outputs (a Typst page's ink too), an open menu and a notice follow at once (computed colours, screenshots); work
// typed into a notebook that was never saved is there again after the application was killed, and goes once the user
// discards it.
#include "journey/support/journey.hpp"
#include "support/file_text.hpp"

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vela_engine::journey;
using platform::webview::DesktopHost;
using vela_engine::testing::file_text;

// The texts of the backups of notebooks never saved in the working folder, joined.
std::string untitled_backups(Folders const& folders)
{
    std::string texts;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folders.home() / "Documents" / ".vela" / "tmp", error)) {
        if (entry.path().filename().string().starts_with("Untitled-"))
            texts.append(file_text(entry.path())).append("\n");
    }
    return texts;
}

// Ends the process at once, as a crash or a kill would: no close, so nothing is written at the end. The phase has
// passed when it gets here.
HostStep killed(Folders const& folders, std::string_view phase)
{
    return { "the application is killed", [result = folders.result_of(phase)](DesktopHost&, HostDone) {
                write_text(result, "passed");
                std::raise(SIGKILL);
            } };
}

PageStep cells_show(std::string name, std::vector<std::string> expected)
{
    return { std::move(name), {},
        "return Array.from(document.querySelectorAll('div.cell-container'), (cell) => cell.innerText).join(' | ');",
        std::move(expected) };
}

std::vector<Step> untitled_typed_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(run_in_new_input("a cell is typed into the untitled notebook",
        "## Kept without a name\n\nTyped before the end.", { "Kept without a name" }));
    steps.emplace_back(HostStep { "the notebook's backup holds the cell", [folders](DesktopHost&, HostDone done) {
                                     bool const kept
                                         = untitled_backups(folders).find("Typed before the end") != std::string::npos;
                                     done(kept, kept ? std::string() : "no backup holds the cell yet");
                                 } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "session_light_untitled_typed.png"));
    steps.emplace_back(killed(folders, "untitled-typed"));
    return steps;
}

std::vector<Step> untitled_back_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(cells_show("the typed cell is back", { "Kept without a name", "Typed before the end" }));
    steps.emplace_back(PageStep { "one tab, or none shown, holds it", {},
        "return document.querySelectorAll('li.notebook-tab').length <= 1 ? 'one notebook' : 'more tabs';",
        { "one notebook" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "session_dark_untitled_back.png"));
    // Ctrl+L discards the notebook's work, and its backup with it.
    steps.emplace_back(PageStep { "Ctrl+L discards the notebook",
        "document.activeElement?.blur();"
        "document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'l', code: 'KeyL', ctrlKey: true,"
        "  bubbles: true, cancelable: true }));"
        "return true;",
        "return document.querySelectorAll('div.cell-container').length + ' containers';", { "1 containers" } });
    steps.emplace_back(HostStep { "the backup is gone", [folders](DesktopHost&, HostDone done) {
                                     auto const left = untitled_backups(folders);
                                     done(left.empty(), "backups left: " + left.substr(0, 200));
                                 } });
    return steps;
}

// Script: what the theme of the page shows now — `look()` answers the page's theme, whether its background is
// dark, the inline colour the SQL source's keyword was highlighted with, the computed colours of that keyword and of
// the Markdown output's code, whether the open cell menu is drawn dark, and the notice's colour (a coloured notice
// keeps its colour in both themes; its text's contrast is checked with the rest).
constexpr std::string_view look_script
    = "const channels = (text) => (text.match(/[\\d.]+/g) || []).map(Number).slice(0, 3);"
      "const dark = (colour) => { const [r, g, b] = channels(colour); return (r + g + b) / 3 < 100; };"
      "const drawnOn = (element) => {"
      "  for (let node = element; node; node = node.parentElement) {"
      "    const colour = getComputedStyle(node).backgroundColor;"
      "    const alpha = (colour.match(/[\\d.]+/g) || []).map(Number)[3];"
      "    if (alpha === undefined || alpha > 0.5) return colour;"
      "  }"
      "  return 'rgb(255, 255, 255)';"
      "};"
      "const look = () => {"
      "  const keyword = Array.from(document.querySelectorAll('div.cell-container .input-block pre span'))"
      "    .find((span) => span.textContent.trim() === 'SELECT');"
      "  const code = document.querySelector('div.cell-container .output-block pre span[style]');"
      "  const menu = document.querySelector('.cell-action .dropdown-content');"
      "  const notice = document.querySelector('div.notification.notice');"
      "  const page = drawnOn(document.querySelector('.notebook-container'));"
      "  return {"
      "    theme: document.querySelector('[data-theme]').dataset.theme,"
      "    page: dark(page) ? 'dark' : 'light',"
      "    keywordStyle: keyword ? keyword.getAttribute('style') : 'no keyword',"
      "    keyword: keyword ? getComputedStyle(keyword).color : 'no keyword',"
      "    code: code ? getComputedStyle(code).color : 'no code',"
      "    menu: menu ? (dark(drawnOn(menu)) ? 'dark' : 'light') : 'closed',"
      "    notice: notice ? getComputedStyle(notice).backgroundColor : 'no notice',"
      "  };"
      "};";

// Opens the first cell's menu as the pointer does, so that it is open when the theme changes.
PageStep cell_menu_open()
{
    return { "the first cell's menu is open",
        "document.querySelector('div.cell-container .cell-action .dropdown')"
        "  .dispatchEvent(new MouseEvent('mouseenter'));"
        "return true;",
        "return document.querySelectorAll('div.cell-container .cell-action .dropdown-item').length + ' entries';",
        { "entries" } };
}

// The output menu's entry `label` of the block `index` (counted from 0), chosen with a right click and a click.
std::vector<Step> output_menu_entry(std::size_t index, std::string label)
{
    auto const block
        = "document.querySelectorAll('div.cell-container div.output-block')[" + std::to_string(index) + "]";
    return {
        PageStep { "the output menu opens", {},
            "if (!document.querySelector('div.output-action')) {"
            "  const block = "
                + block
                + ";"
                  "  const box = block.getBoundingClientRect();"
                  "  block.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,"
                  "    clientX: box.left + 20, clientY: box.top + box.height / 2 }));"
                  "  return 'closed';"
                  "}"
                  "return document.querySelector('div.output-action').innerText;",
            { label } },
        PageStep { "\"" + label + "\" is chosen", {},
            "const item = Array.from(document.querySelectorAll('div.output-action .dropdown-item'))"
            "  .find((entry) => entry.textContent.trim() === "
                + js_string(label)
                + ");"
                  "if (!item) return 'no entry';"
                  "item.click();"
                  "return 'chosen';",
            { "chosen" } },
    };
}

std::vector<Step> theme_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(run_in_new_input("a SQL cell runs", "SELECT 41 + 1 AS answer", { "42" }));
    steps.emplace_back(run_in_new_input("a Markdown cell with code runs",
        "## Code\n\n```js\nconst shown = \"in the output\"; // a note\n```", { "shown" }));
    steps.emplace_back(run_in_new_input(
        "a table cell runs", R"([{"city": "Lyon", "rain": 12}, {"city": "Oslo", "rain": 30}])", { "Oslo" }));
    steps.emplace_back(run_in_new_input("a Typst cell runs", "= Paper\nThe page of a Typst cell.", { "drawn" },
        "output.querySelector('svg, img') ? 'drawn' : 'not yet'"));
    // A notice of the export is up (for a few seconds) and a cell's menu open when the desktop switches.
    for (auto& step : output_menu_entry(2, "Export as CSV"))
        steps.emplace_back(std::move(step));
    steps.emplace_back(cell_menu_open());
    steps.emplace_back(PageStep { "the window is light", {},
        std::string(look_script)
            + "window.journeyLight = look();"
              "return JSON.stringify(window.journeyLight);",
        { "\"theme\":\"light\"", "\"page\":\"light\"", "\"menu\":\"light\"", "\"notice\":\"rgb" } });
    steps.emplace_back(contrast_holds("light"));
    steps.emplace_back(typst_ink_holds("light"));
    steps.emplace_back(screenshot(screenshots / "session_light_before_the_switch.png"));

    // The desktop turns dark while the window runs.
    steps.emplace_back(HostStep { "the desktop's colour scheme turns dark", [folders](DesktopHost&, HostDone done) {
                                     use_color_scheme(folders, "prefer-dark");
                                     done(true, {});
                                 } });
    steps.emplace_back(PageStep { "everything turns dark at once", {},
        std::string(look_script)
            + "const now = look(); const before = window.journeyLight;"
              "return [now.theme, 'page ' + now.page, 'menu ' + now.menu,"
              "  now.keywordStyle !== before.keywordStyle ? 'source highlighted again' : 'source as before',"
              "  now.code !== before.code ? 'output code recoloured' : 'output code as before',"
              "  now.notice.startsWith('rgb') ? 'notice shown' : 'notice gone'].join('; ');",
        { "dark", "page dark", "menu dark", "source highlighted again", "output code recoloured", "notice shown" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "session_dark_after_the_desktop_switch.png"));
    steps.emplace_back(contrast_holds("dark"));
    steps.emplace_back(typst_ink_holds("dark"));

    // The user picks the light theme in the settings, the pointer leaving the menu on its way.
    steps.emplace_back(PageStep { "the pointer leaves the menu, which closes",
        "document.querySelector('div.cell-container .cell-action .dropdown')"
        "  .dispatchEvent(new MouseEvent('mouseleave'));"
        "return true;",
        "return document.querySelectorAll('div.cell-container .cell-action .dropdown-item').length + ' entries';",
        { "0 entries" } });
    steps.emplace_back(PageStep { "the settings panel opens from the sidebar",
        "document.querySelector('div.sidebar-controls a[title=\"Settings\"]').click(); return true;",
        "return document.querySelector('.system-settings select[name=theme]') ? 'open' : 'closed';", { "open" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "session_dark_settings.png"));
    steps.emplace_back(PageStep { "the light theme is chosen",
        "const select = document.querySelector('.system-settings select[name=theme]');"
        "select.value = 'Light';"
        "select.dispatchEvent(new Event('change', { bubbles: true }));"
        "return true;",
        std::string(look_script)
            + "const now = look(); const before = window.journeyLight;"
              "return [now.theme, 'page ' + now.page,"
              "  now.keywordStyle === before.keywordStyle ? 'source in the light colours' : 'source dark still'"
              "].join('; ');",
        { "light", "page light", "source in the light colours" } });
    steps.emplace_back(PageStep { "the settings panel closes",
        "document.querySelector('div.sidebar-controls a[title=\"Settings\"]').click(); return true;",
        "return document.querySelector('.system-settings') ? 'open' : 'closed';", { "closed" } });
    steps.emplace_back(cell_menu_open());
    steps.emplace_back(contrast_holds("light"));
    steps.emplace_back(typst_ink_holds("light"));
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "session_light_after_the_settings_switch.png"));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    if (phase == "theme")
        return theme_steps(folders, screenshots);
    if (phase == "untitled-typed")
        return untitled_typed_steps(folders, screenshots);
    return untitled_back_steps(folders, screenshots);
}

class SessionJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_project(m_folders);
        use_color_scheme(m_folders, "prefer-light");
    }

    test_support::TemporaryFolder m_temporary;
    Folders const m_folders { m_temporary.path() };
};

TEST_F(SessionJourney, TheWholeWindowFollowsAThemeSwitchedWhileItRuns)
{
    expect_phase_passes("theme", m_folders);
    // The settings' choice is the window's theme setting now.
    std::string settings;
    for (auto const& entry : fs::recursive_directory_iterator(m_folders.root)) {
        if (entry.path().filename() == "app.ini")
            settings = file_text(entry.path());
    }
    EXPECT_NE(settings.find("theme=Light"), std::string::npos) << settings;
}

TEST_F(SessionJourney, WorkInANotebookNeverSavedComesBackAfterAKill)
{
    EXPECT_EQ(run_child("untitled-typed", m_folders), 128 + SIGKILL) << "the application was to be killed";
    EXPECT_EQ(file_text(m_folders.result_of("untitled-typed")), "passed");
    use_color_scheme(m_folders, "prefer-dark");
    expect_phase_passes("untitled-back", m_folders);
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
