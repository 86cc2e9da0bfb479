// A session in the real window as the user's day changes around it: work typed into a notebook that was never saved
// is there again after the application was killed, and goes once the user discards it.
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

std::vector<Step> steps_of(std::string_view phase, Folders const& folders, fs::path const& screenshots)
{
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
