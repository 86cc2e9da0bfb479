// The window at 150% zoom with the settings panel open, as a user with a large display setting sees it: the
// dashboard's statistics tables keep every word whole (they scroll instead), the delete-old-history dialog's number
// boxes show their whole default values, and the account card shows a name even when the account has none.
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

// The texts of the statistics tables' cells whose lines outnumber their words: a word broken across lines.
constexpr std::string_view broken_words
    = "const cells = Array.from(document.querySelectorAll('.compact-table th, .compact-table td'));"
      "if (cells.length === 0) return 'no tables';"
      "const broken = cells.filter((cell) => {"
      "  const words = cell.innerText.trim().split(/\\s+/).filter((word) => word.length > 0).length;"
      "  const range = document.createRange();"
      "  range.selectNodeContents(cell);"
      "  const tops = new Set(Array.from(range.getClientRects()).filter((box) => box.width > 0)"
      "    .map((box) => Math.round(box.top)));"
      "  return tops.size > Math.max(words, 1);"
      "}).map((cell) => cell.innerText.trim());"
      "return cells.length + ' cells; broken: ' + (broken.join(' | ') || 'none');";

std::vector<Step> layout_steps(fs::path const& screenshots, std::string const& theme)
{
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep { "the page is drawn at 150%", {},
        "return 'zoom ' + Math.round(100 * window.outerWidth / window.innerWidth);", { "zoom 150" } });
    steps.emplace_back(PageStep { "the settings panel opens",
        "document.querySelector('div.sidebar-controls a[title=\"Settings\"]').click(); return true;",
        "return document.querySelector('.system-settings') ? 'open' : 'closed';", { "open" } });
    steps.emplace_back(PageStep { "the user center shows the dashboard beside the settings",
        "document.querySelector('div.sidebar-menu a[title=\"User center\"]').click(); return true;",
        std::string(broken_words), { "cells; broken: none" } });
    steps.emplace_back(PageStep { "the account card shows a name", {},
        "const name = document.querySelector('.account-dashboard .is-uppercase');"
        "return name && name.innerText.trim().length > 0 ? 'named ' + name.innerText.trim() : 'no name';",
        { "named " } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("layout_dashboard_" + theme + ".png")));
    steps.emplace_back(PageStep { "the delete-old-history dialog opens",
        "const entry = Array.from(document.querySelectorAll('.system-settings a, .system-settings span'))"
        "  .find((element) => element.innerText.trim() === 'Delete old history');"
        "entry.click();"
        "return true;",
        "const boxes = Array.from(document.querySelectorAll('form.system-form input[type=number]'));"
        "if (boxes.length === 0) return 'no dialog';"
        "return boxes.map((box) => box.value + (box.scrollWidth <= box.clientWidth ? ' fits' : ' cut')).join(', ');",
        { "6 fits, 6 fits" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("layout_delete_history_" + theme + ".png")));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    return layout_steps(screenshots, std::string(phase));
}

TEST(LayoutJourney, TheDashboardAndSettingsHoldAt150PercentInBothThemes)
{
    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        write_text(folders.project() / "data" / "app.ini", "[Webview]\r\nzoom=1.5\r\n");
        expect_phase_passes(theme, folders);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
