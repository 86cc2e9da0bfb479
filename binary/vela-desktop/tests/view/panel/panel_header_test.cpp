/*
 * Clicks the actions in the side panel's header and checks what follows in the workspace, the
 * page, the files on disk and the activity table. A test mounts the panel with `open`, whose
 * callback can arrange the auxiliary notebook first, then picks an action by its index and settles
 * the page before it looks. For save and open the click only brings up a file dialog, which the
 * test answers before the panel goes on. Failures are read from a trace capture that has to exist
 * before the action runs.
 */
#include "vela_engine/view/panel/panel_header.hpp"

#include "support/notebook_flags.hpp"

#include <vela_notebook/notebook/default_services.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>
#include <view/panel/panel_test_support.hpp>

#include <string>
#include <vector>

namespace {

using vela_notebook::cell::CellType;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

using test_support::read_file;

// Both helpers reach the page through `m_host`, which is empty until `open` has run, so a test
// must mount the panel before it calls them.
class PanelHeader : public vela_engine::testing::PanelFixture {
protected:
    // The state of the actions save, run all and clear all: their class, and whether they take clicks.
    std::vector<std::string> cell_actions()
    {
        std::vector<std::string> states;
        for (std::size_t index : { 2U, 3U, 4U }) {
            auto* node = action(index);
            // The listener is looked up rather than clicked, so reading the states leaves the
            // notebook unchanged.
            bool const clickable = node->listeners.contains("click");
            // The cursor counts only as the first style of the node; a style put in front of it
            // would make the state lose its " cursor-default".
            bool const default_cursor = !node->styles.empty() && node->styles.front().name == "cursor"
                && node->styles.front().value == "default";
            // In the light theme an enabled action gives "has-text-grey-dark click" and a disabled
            // one "has-text-grey-light cursor-default".
            states.push_back(node->attribute("class").value_or("") + (clickable ? " click" : "")
                + (default_cursor ? " cursor-default" : ""));
        }
        return states;
    }

    // Answers the open dialog with `path` and waits until the panel's task has finished.
    void answer_dialog(std::filesystem::path const& path, std::size_t activities)
    {
        ASSERT_TRUE(m_host->services().answer_files({ path }));
        // With 1 the wait ends once the panel has recorded its first file. Callers that expect no
        // record pass 0, which the condition meets from the start, so their own checks have to
        // tell whether the work was done.
        vela_engine::testing::run_until(
            page(), [&] { return auxiliary_activities().size() >= activities; }, 100);
    }
};

// Without cells none of the three actions takes clicks; with cells all three do, unless the
// notebook is view-only, which leaves just run all.
TEST_F(PanelHeader, ActionsAreEnabledByCellsViewOnlyAndTheme)
{
    // The two greys swap roles with the theme: dark grey means enabled in the light theme and
    // disabled in the dark one.
    std::string const dark = "has-text-grey-dark";
    std::string const light = "has-text-grey-light";
    struct Case {
        std::size_t cells;
        bool view_only;
        tarn_ui::ThemeMode theme;
        std::vector<std::string> states;
    };
    // The states are in the order save, run all, clear all. For two view-only cells in the light
    // theme that gives light, dark with a click, light.
    Case const cases[] = {
        { 0, false, tarn_ui::ThemeMode::Light,
            { light + " cursor-default", light + " cursor-default", light + " cursor-default" } },
        { 2, false, tarn_ui::ThemeMode::Light, { dark + " click", dark + " click", dark + " click" } },
        { 2, true, tarn_ui::ThemeMode::Light,
            { light + " cursor-default", dark + " click", light + " cursor-default" } },
        { 0, true, tarn_ui::ThemeMode::Dark,
            { dark + " cursor-default", dark + " cursor-default", dark + " cursor-default" } },
        { 2, false, tarn_ui::ThemeMode::Dark, { light + " click", light + " click", light + " click" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(
            std::to_string(c.cells) + (c.view_only ? " view-only " : " ") + std::to_string(static_cast<int>(c.theme)));
        open([&](Workspace& workspace) {
            for (std::size_t index = 0; index < c.cells; ++index)
                workspace.auxiliary.insert_cell(index, CellType::Raw);
            if (c.view_only)
                workspace.auxiliary.set(NotebookFlag::ReadOnly);
        });
        // The theme changes after the panel is mounted, so the header has to draw itself again;
        // without the settle the old classes would still be in the page.
        m_host->contexts().theme_mode.set(c.theme);
        page().settle();
        EXPECT_EQ(cell_actions(), c.states);
        // Open and the size action always take clicks in the enabled class; load and close are marked as links
        // when active.
        auto const enabled = c.theme == tarn_ui::ThemeMode::Dark ? light : dark;
        EXPECT_EQ(action(1)->attribute("class"), enabled);
        EXPECT_EQ(action(5)->attribute("class"), enabled);
        // `open` seeds the workspace with the panel shown, so close is active in each case, while
        // load keeps the plain class because its form is not open yet.
        EXPECT_EQ(action(6)->attribute("class"), "has-text-link");
        EXPECT_EQ(action(0)->attribute("class"), enabled);
    }
}

// A submitted text becomes the workspace's `panel_url`: nothing for an empty text or "null", and
// otherwise an address with a scheme.
TEST_F(PanelHeader, TheResourceFormSetsAndClearsTheResource)
{
    struct Case {
        std::string typed;
        std::optional<std::string> resource;
    };
    Case const cases[] = {
        { "", std::nullopt },
        { "null", std::nullopt }, // the form's "null" is no text
        { "/home/user/report.html", "app://app//home/user/report.html" },
        { "https://tea.example/", "https://tea.example/" },
        { "file:///home/user/notes.txt", "file:///home/user/notes.txt" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.typed);
        // Mounting anew for each case drops the resource of the case before, which would otherwise
        // leave the input read-only.
        open();
        dom().click(*action(0));
        page().settle();
        EXPECT_EQ(action(0)->attribute("class"), "has-text-link");
        auto* input = dom().query("form.panel-form input[name=resource]");
        ASSERT_NE(input, nullptr);
        EXPECT_FALSE(input->flag("readonly"));
        dom().type_text(*input, c.typed);
        dom().submit(*dom().query("form.panel-form"));
        page().settle();
        EXPECT_EQ(workspace().peek().panel_url, c.resource);
    }

    // With a resource the input is read-only and the clear button removes the resource.
    auto* input = dom().query("form.panel-form input[name=resource]");
    // The form stays open after a submit, so the input can be looked up again without another
    // click on load.
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->flag("readonly"));
    dom().click(*dom().query("form.panel-form button"));
    page().settle();
    EXPECT_EQ(workspace().peek().panel_url, std::nullopt);
    EXPECT_FALSE(dom().query("form.panel-form input[name=resource]")->flag("readonly"));
}

TEST_F(PanelHeader, TheStatusShowsTheFileNameWithOneMarker)
{
    // `flags` holds the raw bits of the notebook's flags, so that one case can combine two of
    // them.
    struct Case {
        std::uint8_t flags;
        bool spinner;
        bool modified_mark;
    };
    // When a notebook is both modified and evaluating, the spinner takes the place of the modified
    // mark.
    Case const cases[] = {
        { 0, false, false },
        { static_cast<std::uint8_t>(NotebookFlag::Modified), false, true },
        { static_cast<std::uint8_t>(NotebookFlag::Evaluating), true, false },
        { static_cast<std::uint8_t>(NotebookFlag::Modified) | static_cast<std::uint8_t>(NotebookFlag::Evaluating), true,
            false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.flags);
        open([&](Workspace& workspace) {
            workspace.auxiliary.file_path = "/home/user/notes.vela";
            vela_engine::testing::set_notebook_flags(workspace.auxiliary, c.flags);
        });
        auto* status = dom().query(".panel-status");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->attribute("title"), "/home/user/notes.vela");
        EXPECT_EQ(status->text_content(), "notes.vela");
        EXPECT_EQ(dom().query(".panel-status .panel-status-spin") != nullptr, c.spinner);
        // Either marker is drawn as an svg, so this check tells only whether there is one; the
        // spin class above tells which.
        EXPECT_EQ(dom().query(".panel-status svg") != nullptr, c.spinner || c.modified_mark);
    }
    // A notebook without a file path gets no status element at all, not an empty one.
    open();
    EXPECT_EQ(dom().query(".panel-status"), nullptr);
}

// The extension chosen in the dialog decides what a save means: Markdown is an export that leaves
// the notebook's state alone, while a notebook file becomes the panel's file.
TEST_F(PanelHeader, SavesAsMarkdownAndAsNotebook)
{
    open([&](Workspace& workspace) {
        workspace.auxiliary.working_dir = m_folder.path();
        auto const id = workspace.auxiliary.insert_cell(0, CellType::Markdown);
        workspace.auxiliary.set_cell_input(
            id, vela_notebook::cell::CellInput::from_kind(CellType::Markdown, "# Tea").input);
    });
    // The flag has to be set beforehand, or the later check that saving a notebook file clears it
    // would prove nothing.
    ASSERT_TRUE(auxiliary().has(NotebookFlag::Modified));

    dom().click(*action(2));
    page().settle();
    auto dialogs = m_host->services().open_file_dialogs();
    ASSERT_EQ(dialogs.size(), 1U);
    EXPECT_EQ(dialogs[0].kind, platform::webview::FileDialogKind::Save);
    // The notebook has no file yet, so there is no name to offer; the dialog starts in the
    // notebook's working folder.
    EXPECT_EQ(dialogs[0].suggested_name, "");
    EXPECT_EQ(dialogs[0].start_folder, m_folder.path());
    auto const markdown = m_folder.path() / "tea.md";
    answer_dialog(markdown, 0);
    EXPECT_NE(read_file(markdown).find("# Tea"), std::string::npos);
    // After the export the notebook still has no file and still counts as modified, as its own
    // format has not been written.
    EXPECT_EQ(auxiliary().file_path, std::nullopt);
    EXPECT_TRUE(auxiliary().has(NotebookFlag::Modified));
    // Only notebook files are recorded as the panel's file.
    EXPECT_TRUE(auxiliary_activities().empty());

    dom().click(*action(2));
    page().settle();
    auto const notebook = m_folder.path() / "tea.vela";
    // Waiting for one activity matters here, since the checks below read what the finished save
    // leaves behind.
    answer_dialog(notebook, 1);
    EXPECT_TRUE(std::filesystem::exists(notebook));
    EXPECT_EQ(auxiliary().file_path, notebook);
    EXPECT_FALSE(auxiliary().has(NotebookFlag::Modified));
    EXPECT_EQ(auxiliary_activities(), (std::vector<std::string> { notebook.string() }));
    EXPECT_EQ(dom().query(".panel-status")->text_content(), "tea.vela");

    // The next save offers the file's name.
    dom().click(*action(2));
    page().settle();
    EXPECT_EQ(m_host->services().open_file_dialogs().at(0).suggested_name, "tea.vela");
}

TEST_F(PanelHeader, AFailedSaveIsLoggedAndRecordsNothing)
{
    // The capture is in place before the save starts, so that the event of the failure lands in
    // it.
    tarn_core::trace::CaptureSink capture;
    open([](Workspace& workspace) { workspace.auxiliary.insert_cell(0, CellType::Raw); });
    dom().click(*action(2));
    page().settle();
    // The parent folder does not exist, which makes the write fail.
    answer_dialog(m_folder.path() / "missing-folder" / "tea.vela", 0);
    page().settle();
    auto const events = capture.events_of("vela_engine::view::panel");
    ASSERT_EQ(events.size(), 1U);
    // Only the start of the message is compared, as the error's own text follows it.
    EXPECT_TRUE(events[0].field("message")->starts_with("fail to save the auxiliary document: "))
        << *events[0].field("message");
    EXPECT_TRUE(auxiliary_activities().empty());
}

TEST_F(PanelHeader, OpensANotebookFileIntoThePanelAndRecordsIt)
{
    // The source is built and saved without the panel, so the only auxiliary activity in the table
    // can come from opening the file.
    vela_notebook::notebook::Notebook source;
    for (std::size_t index = 0; index < 2; ++index) {
        auto const id = source.insert_cell(index, CellType::Raw);
        source.set_cell_input(id, vela_notebook::cell::CellInput::from_kind(CellType::Raw, "kept text").input);
    }
    // `source` is never marked view-only here, yet the panel's notebook is `ReadOnly` once this
    // `.velad` file has been opened.
    auto const path = m_folder.path() / "kept.velad";
    ASSERT_FALSE(source.save_as(path, vela_notebook::notebook::default_file_services()).is_error());

    open();
    dom().click(*action(1));
    page().settle();
    {
        // The file is read on a worker: the panel's notebook stays as it was until a worker has read it.
        vela_engine::testing::WorkerGate gate(page(), 2);
        ASSERT_TRUE(m_host->services().answer_files({ path }));
        page().settle();
        EXPECT_TRUE(auxiliary().cell_order().empty());
    }
    // The gate's scope has ended, so the workers can read the file now. The recorded activity is
    // the sign that the open is through, and the cells are checked only after it.
    ASSERT_TRUE(vela_engine::testing::run_until(page(), [&] { return !auxiliary_activities().empty(); }));
    EXPECT_EQ(auxiliary().cell_order().size(), 2U);
    EXPECT_TRUE(auxiliary().has(NotebookFlag::ReadOnly));
    EXPECT_EQ(auxiliary_activities(), (std::vector<std::string> { path.string() }));

    // A view-only notebook can run but neither be saved nor cleared.
    EXPECT_EQ(action(2)->listeners.contains("click"), false);
    EXPECT_EQ(action(3)->listeners.contains("click"), true);
}

TEST_F(PanelHeader, AFailedReadIsLoggedAndRecordsNothingAndACancelDoesNothing)
{
    tarn_core::trace::CaptureSink capture;
    open();
    dom().click(*action(1));
    page().settle();
    // An empty list of files stands for a cancelled dialog.
    ASSERT_TRUE(m_host->services().answer_files({}));
    page().settle();
    EXPECT_TRUE(capture.events_of("vela_engine::view::panel").empty());

    dom().click(*action(1));
    page().settle();
    answer_dialog(m_folder.path() / "missing.vela", 0);
    // The read fails away from the click, so the test waits for the logged event instead of
    // relying on a settle.
    ASSERT_TRUE(vela_engine::testing::run_until(
        page(), [&] { return !capture.events_of("vela_engine::view::panel").empty(); }));
    auto const events = capture.events_of("vela_engine::view::panel");
    // Exactly one event also shows that the cancelled dialog before logged nothing late.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(events[0].field("message")->starts_with("fail to read the auxiliary document: "));
    EXPECT_TRUE(auxiliary_activities().empty());
}

TEST_F(PanelHeader, ClearAllEmptiesTheNotebookAndEndsViewOnly)
{
    open([](Workspace& workspace) {
        workspace.auxiliary.insert_cell(0, CellType::Raw);
        workspace.auxiliary.file_path = "/home/user/kept.velad";
        workspace.auxiliary.working_dir = "/home/user";
    });
    // The flag is set on the mounted workspace rather than in the seed, so the header must take
    // the click handler away when it draws again.
    workspace().update([](Workspace& w) { w.auxiliary.set(NotebookFlag::ReadOnly); });
    page().settle();
    EXPECT_FALSE(action(4)->listeners.contains("click"));
    // Clear all takes no clicks while the notebook is view-only, so the flag has to go before the
    // click below.
    workspace().update([](Workspace& w) { w.auxiliary.clear(NotebookFlag::ReadOnly); });
    page().settle();
    dom().click(*action(4));
    page().settle();
    EXPECT_TRUE(auxiliary().cell_order().empty());
    // The order and the cells are checked apart, because a cell could leave the order and still be
    // stored.
    EXPECT_TRUE(auxiliary().cells().empty());
    EXPECT_EQ(auxiliary().file_path, std::nullopt);
    // Clearing forgets the file but keeps the working folder, so the emptied notebook still works
    // from the same place.
    EXPECT_EQ(auxiliary().working_dir, std::filesystem::path("/home/user"));
    EXPECT_FALSE(auxiliary().has(NotebookFlag::ReadOnly));
    // Emptying the notebook does not itself count as a modification.
    EXPECT_FALSE(auxiliary().has(NotebookFlag::Modified));
}

TEST_F(PanelHeader, RunAllRunsTheCellsAndCloseHidesThePanel)
{
    open([](Workspace& workspace) {
        auto const id = workspace.auxiliary.insert_cell(0, CellType::Raw);
        workspace.auxiliary.set_cell_input(id, vela_notebook::cell::CellInput::from_kind(CellType::Raw, "plain").input);
    });
    dom().click(*action(3));
    page().settle();
    EXPECT_EQ(auxiliary().outputs().size(), 1U);

    dom().click(*action(6));
    page().settle();
    // Close sets `panel_open` to false; `PanelSlot` reads that and renders an empty node, which is
    // why the header is gone from the page.
    EXPECT_FALSE(workspace().peek().panel_open);
    EXPECT_EQ(dom().query(".panel-header"), nullptr);
}

} // namespace
