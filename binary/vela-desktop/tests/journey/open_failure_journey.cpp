// Opening documents and running them without the window waiting, in the real window: a malformed notebook opened
// with the sidebar's Open shows the danger notification naming the file, which its close button takes away; a good
// notebook opens and Run all goes through it while the window answers (a new tab opens while its script runs), the
// cell after the script showing the script's value. At the next start, in the dark theme, the session's notebook has
// been spoilt on disk: restoring it shows the notification naming it.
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

fs::path malformed(Folders const& folders)
{
    return folders.work() / "broken.vela";
}

fs::path good(Folders const& folders)
{
    return folders.work() / "script.vela";
}

// A plain cell, a script that keeps its helper busy for a while and a cell that reads the script's value.
std::string const good_notebook = "[[cells]]\n"
                                  "cell_type = \"raw\"\n"
                                  "source = \"first\"\n\n"
                                  "[[cells]]\n"
                                  "cell_type = \"javascript\"\n"
                                  "source = \"const end = Date.now() + 4000; while (Date.now() < end) {} 'looped'\"\n\n"
                                  "[[cells]]\n"
                                  "cell_type = \"raw\"\n"
                                  "source = \"{{ input }} after\"\n";

PageStep click_sidebar(std::string_view title)
{
    return { "the sidebar's \"" + std::string(title) + "\" is clicked", {},
        "const button = document.querySelector('div.sidebar-menu a[title=" + js_string(title)
            + "]');"
              "if (!button) return 'no button';"
              "button.click();"
              "return 'clicked';",
        { "clicked" } };
}

// The danger notification's text; "none" while there is none.
std::string const notice_text = "const notice = document.querySelector('div.notification.is-danger');"
                                "return notice ? notice.innerText : 'none';";

std::vector<Step> open_steps(Folders const& folders, fs::path const& screenshots)
{
    std::vector<Step> steps { page_ready(), click_sidebar("Open a file"), answer_file_dialog(malformed(folders)) };
    steps.emplace_back(PageStep { "the failure is shown, naming the file", {}, notice_text,
        { "fail to read `" + malformed(folders).string() + "`: ", "expected '=' after the key at line 1" } });
    steps.emplace_back(PageStep { "the notification lies inside the window", {},
        "const box = document.querySelector('div.notification.is-danger').getBoundingClientRect();"
        "return box.left >= 0 && box.right <= window.innerWidth && box.top >= 0 && box.bottom <= window.innerHeight"
        "  ? 'inside' : 'outside ' + JSON.stringify(box);",
        { "inside" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "open_failure_light.png"));
    steps.emplace_back(PageStep { "the close button takes the notification away",
        "document.querySelector('div.notification.is-danger button.delete').click(); return true;", notice_text,
        { "none" } });

    steps.emplace_back(click_sidebar("Open a file"));
    steps.emplace_back(answer_file_dialog(good(folders)));
    steps.emplace_back(PageStep { "the notebook opens with its three cells", {},
        "return document.querySelectorAll('div.cell-container').length + ' containers';", { "4 containers" } });
    steps.emplace_back(click_sidebar("Run all cells"));
    // While the script holds its helper, the window answers: a new notebook opens and the first tab shows its run.
    steps.emplace_back(click_sidebar("New notebook"));
    steps.emplace_back(PageStep { "a new tab opens while the script runs", {},
        "const tabs = document.querySelectorAll('li.notebook-tab');"
        "if (tabs.length !== 2) return tabs.length + ' tabs';"
        "return tabs[0].querySelector('.notebook-tab-spin') ? 'answered while running' : 'the run is over';",
        { "answered while running" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "run_all_answers_light.png"));
    steps.emplace_back(PageStep {
        "the first tab is chosen", "document.querySelectorAll('li.notebook-tab')[0].click(); return true;", {}, {} });
    steps.emplace_back(PageStep { "the cell after the script shows the script's value", {},
        "const outputs = Array.from(document.querySelectorAll('div.cell-container div.output-block'),"
        "  (output) => output.innerText.trim());"
        "return outputs.join(' | ');",
        { "first", "looped", "looped after" } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "run_all_done_light.png"));
    return steps;
}

std::vector<Step> restore_steps(Folders const& folders, fs::path const& screenshots)
{
    // Both files of the last session fail to read; the latest failure is the one shown.
    std::vector<Step> steps { page_ready() };
    steps.emplace_back(PageStep { "restoring the spoilt notebook shows the failure", {}, notice_text,
        { "fail to read `" + folders.work().string() + "/", ".vela`: ", " at line " } });
    steps.emplace_back(settled());
    steps.emplace_back(screenshot(screenshots / "open_failure_dark.png"));
    return steps;
}

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
    if (phase == "open")
        return open_steps(folders, screenshots);
    return restore_steps(folders, screenshots);
}

TEST(OpenFailureJourney, AMalformedFileIsShownAndRunAllLeavesTheWindowAnswering)
{
    test_support::TemporaryFolder temporary;
    Folders const folders { temporary.path() };
    make_project(folders);
    write_text(malformed(folders), "this is [not a notebook");
    write_text(good(folders), good_notebook);
    use_color_scheme(folders, "prefer-light");
    expect_phase_passes("open", folders);

    write_text(good(folders), "cells = [ unclosed");
    use_color_scheme(folders, "prefer-dark");
    expect_phase_passes("restore", folders);
}

} // namespace

int main(int argc, char** argv)
{
    return vela_engine::journey::main(argc, argv, steps_of);
}
