// A user moves between the notebook, the search page and the dashboard with the mouse: each move takes one click,
// from the sidebar or from a notebook's tab, and the highlighted controls always name the page shown: the sidebar's
// search or user-center button on their pages, the active notebook's tab only on the notebook page.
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

// What the window shows and highlights, as one line: the page, then the highlighted sidebar pages, then the active
// tab's index (or "none").
constexpr std::string_view where_the_user_is
    = "const page = document.querySelector('.omni-search') ? 'search'"
      "  : document.querySelector('.account-dashboard') ? 'dashboard'"
      "  : document.querySelector('div.cell-container textarea') ? 'notebook' : 'nothing';"
      "const lit = ['Search', 'User center'].filter((title) =>"
      "  document.querySelector('div.sidebar-menu a[title=\"' + title + '\"]')?.classList.contains('has-text-link'));"
      "const tabs = Array.from(document.querySelectorAll('li.notebook-tab'));"
      "const active = tabs.findIndex((tab) => tab.classList.contains('is-active'));"
      "return 'page ' + page + '; lit ' + (lit.join(', ') || 'none') + '; tab ' + (active < 0 ? 'none' : active);";

PageStep click_then(std::string name, std::string const& selector, std::string expected)
{
    return { std::move(name),
        "const target = document.querySelector(" + js_string(selector)
            + ");"
              "if (!target) throw new Error('nothing at ' + "
            + js_string(selector)
            + ");"
              "target.click();"
              "return true;",
        std::string(where_the_user_is), { std::move(expected) } };
}

std::string sidebar(std::string_view title)
{
    return "div.sidebar-menu a[title=\"" + std::string(title) + "\"]";
}

std::vector<Step> navigation_steps(fs::path const& screenshots, std::string const& theme)
{
    std::vector<Step> steps { page_ready() };
    // A second notebook makes the tab strip show.
    steps.emplace_back(
        click_then("a new notebook opens a second tab", sidebar("New notebook"), "page notebook; lit none; tab 1"));
    steps.emplace_back(click_then(
        "the user center shows the dashboard", sidebar("User center"), "page dashboard; lit User center; tab none"));
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("navigation_dashboard_" + theme + ".png")));
    steps.emplace_back(
        click_then("the search button shows the search page", sidebar("Search"), "page search; lit Search; tab none"));
    steps.emplace_back(PageStep { "the search page's Go back returns to the dashboard",
        "const back = Array.from(document.querySelectorAll('.omni-search button'))"
        "  .find((button) => button.innerText.trim() === 'Go back');"
        "back.click();"
        "return true;",
        std::string(where_the_user_is), { "page dashboard; lit User center; tab none" } });
    steps.emplace_back(click_then(
        "one click on the first tab brings its notebook back", "li.notebook-tab a", "page notebook; lit none; tab 0"));
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / ("navigation_notebook_" + theme + ".png")));
    steps.emplace_back(
        click_then("search again from the notebook", sidebar("Search"), "page search; lit Search; tab none"));
    steps.emplace_back(click_then("a second click on the search button returns to the notebook", sidebar("Search"),
        "page notebook; lit none; tab 0"));
    steps.emplace_back(
        click_then("the dashboard once more", sidebar("User center"), "page dashboard; lit User center; tab none"));
    steps.emplace_back(click_then("a second click on the user center returns to the notebook", sidebar("User center"),
        "page notebook; lit none; tab 0"));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const&, fs::path const& screenshots)
{
    return navigation_steps(screenshots, std::string(phase));
}

TEST(NavigationJourney, NotebookSearchAndDashboardAreOneClickApartInBothThemes)
{
    for (std::string_view const theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        test_support::TemporaryFolder temporary;
        Folders const folders { temporary.path() };
        make_project(folders);
        use_color_scheme(folders, theme == "light" ? "prefer-light" : "prefer-dark");
        expect_phase_passes(theme, folders);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
