/*
 * Drives the sidebar menu through faked dialogs and a clock moved by hand, and checks the outcome
 * in the rendered nodes, the workspace, the log and the notices. A test seeds the props and the
 * workspace through mount_sidebar, then presses buttons by their place in the menu; each press is
 * followed by a settle, so checks see the finished render. A file read or a script's run is not
 * over when the press returns: those tests poll with run_until or drain the evaluations
 * themselves. Dialogs stay open until the test answers them, which leaves room to change the
 * workspace in between.
 */
#include "vela_engine/view/layout/sidebar.hpp"

#include "layout_view_fixture.hpp"
#include "support/notebook_flags.hpp"

#include <vela_engine/view/layout/document_tasks.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/sql/evaluator.hpp>

#include <platform/webview/desktop.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vela_engine::view::layout::sidebar {
namespace {

    using platform::webview::MessageAnswer;
    using vela_engine::router::Route;
    using vela_engine::testing::LayoutViewTest;
    using vela_engine::testing::notebook_with_cells;
    using vela_engine::testing::shape_name_in;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::layout::sidebar::SidebarMenu;
    using vela_engine::view::layout::sidebar::SidebarMenuProps;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // The log target whose errors the open and save tests count. Both compare exact counts, so
    // another error logged under this target would fail them.
    constexpr std::string_view sidebar_target = "vela_engine::view::layout::sidebar";

    // The button order of the sidebar, by title key.
    enum Button : std::size_t {
        // The values serve as indices into the rendered links and into the expected class lists,
        // so a button added or moved in the menu has to be added or moved here at the same place.
        WorkingDir,
        OmniSearch,
        OpenFile,
        NewFile,
        SaveFile,
        RunAll,
        ClearAll,
        AuxiliaryPanel,
        UserCenter,
        SystemSettings,
    };

    // Holds the props beside the mounted menu. The menu is given these same signals, so a test
    // reads a flag through props after a click and sees what the menu wrote.
    class Sidebar : public LayoutViewTest {
    protected:
        // The sidebar beside the window's notice board, which shows the failures it raises.
        void mount_sidebar(std::function<void(LayoutSeed&)> adjust = {})
        {
            // The notice board is mounted next to the menu so that a failed open can be looked up
            // as a drawn notification, not just in the notice state.
            mount(Node::fragment({ component(SidebarMenu, props), component(vela_engine::view::layout::NoticeBoard) }),
                std::move(adjust));
        }

        // Queried from the page on every call, so that a check after a render looks at the nodes
        // that are there now. Pointers from an earlier call should not be kept across a click.
        std::vector<reactive::FakeNode*> buttons() { return page().page().query_all("div.sidebar-menu a"); }

        reactive::FakeNode& button(Button which)
        {
            // A wrong number of links is reported first by the count; `at` then throws for an
            // index past the end instead of reading outside the vector.
            auto all = buttons();
            EXPECT_EQ(all.size(), 10U);
            return *all.at(which);
        }

        void click(Button which)
        {
            page().page().click(button(which));
            // Without the settle the checks after a click would run before the renders and queued
            // work that the click caused.
            page().settle();
        }

        /// Writes `notebook` as a `.vela` file at `relative` in the test folder.
        std::filesystem::path write_notebook(std::string const& relative, Notebook const& notebook)
        {
            return m_folder.write(relative, notebook.to_toml());
        }

        // In order: dashboard shown, explorer expanded, settings shown. The explorer starts
        // expanded, so the working folder button is highlighted in a default mount and its first
        // click turns the highlight off.
        SidebarMenuProps props { Signal<bool>(false), Signal<bool>(true), Signal<bool>(false) };
    };

    TEST_F(Sidebar, DrawsItsButtonsByTheStateOfTheWindow)
    {
        // One state of the window and the class expected on each of the ten buttons, listed in the
        // order of Button.
        struct Case {
            std::string_view label;
            tarn_ui::ThemeMode theme;
            std::size_t cells;
            bool read_only;
            bool panel_open;
            bool explorer, settings;
            Route page;
            std::array<std::string_view, 10> classes;
        };
        // The two greys swap roles with the theme: in light mode a usable button is dark grey and
        // a dimmed one light grey, in dark mode the other way round. The link colour marks an open
        // panel or page in both.
        constexpr std::string_view link = "has-text-link";
        constexpr std::string_view grey_dark = "has-text-grey-dark";
        constexpr std::string_view grey_light = "has-text-grey-light";
        // In the first row the notebook has no cells, so save, run and clear take the dimmed grey
        // while the expanded explorer gets the link colour. In the last row the theme is dark and
        // the notebook read-only with one cell: save and clear are dimmed to dark grey, but run
        // all stays light, since running needs cells and not write access.
        Case const cases[] = {
            { "light, empty notebook", tarn_ui::ThemeMode::Light, 0, false, false, true, false, Route(),
                { link, grey_dark, grey_dark, grey_dark, grey_light, grey_light, grey_light, grey_dark, grey_dark,
                    grey_dark } },
            { "dark, the dashboard with the panel and the settings", tarn_ui::ThemeMode::Dark, 2, false, true, false,
                true, Route(Route::AccountDashboard {}),
                { grey_light, grey_light, grey_light, grey_light, grey_light, grey_light, grey_light, link, link,
                    link } },
            { "light, the search page", tarn_ui::ThemeMode::Light, 1, false, false, false, false,
                Route(Route::OmniSearch {}),
                { grey_dark, link, grey_dark, grey_dark, grey_dark, grey_dark, grey_dark, grey_dark, grey_dark,
                    grey_dark } },
            { "unspecified mode counts as light", tarn_ui::ThemeMode::Unspecified, 1, false, false, false, false,
                Route(),
                { grey_dark, grey_dark, grey_dark, grey_dark, grey_dark, grey_dark, grey_dark, grey_dark, grey_dark,
                    grey_dark } },
            { "read-only with cells: save and clear dimmed", tarn_ui::ThemeMode::Dark, 1, true, false, false, false,
                Route(),
                { grey_light, grey_light, grey_light, grey_light, grey_dark, grey_light, grey_dark, grey_light,
                    grey_light, grey_light } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            // New signals for each row, so that no flag set during one row carries over to the
            // next mount.
            props = { Signal<bool>(false), Signal<bool>(c.explorer), Signal<bool>(c.settings) };
            mount_sidebar([&](LayoutSeed& seed) {
                seed.theme_mode = c.theme;
                auto notebook = notebook_with_cells(c.cells);
                if (c.read_only)
                    notebook.set(NotebookFlag::ReadOnly);
                seed.workspace
                    = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
                seed.workspace.panel_open = c.panel_open;
            });
            // The page is pushed after the mount, with the dashboard signal seeded as false, so
            // the highlight of the search and dashboard buttons has to follow from the navigation
            // itself.
            navigator().push(c.page);
            page().settle();
            auto const all = buttons();
            ASSERT_EQ(all.size(), 10U) << page().render_to_html();
            for (std::size_t index = 0; index < all.size(); ++index) {
                SCOPED_TRACE(index);
                EXPECT_EQ(all[index]->attribute("class"), std::string(c.classes[index]));
                // Works out the dimming a second time from the row's state, apart from the listed
                // classes. Save and clear are dimmed by an empty or a read-only notebook, run all
                // by an empty one alone, and the other seven buttons not at all.
                bool const dimmed = (index == SaveFile || index == ClearAll) ? (c.cells == 0 || c.read_only)
                    : index == RunAll                                        ? c.cells == 0
                                                                             : false;
                // A dimmed button has no click listener at all, instead of one that returns early.
                // A new button that can be dimmed has to drop its listener too, or this check
                // fails.
                EXPECT_EQ(all[index]->listeners.contains("click"), !dimmed);
                EXPECT_EQ(!all[index]->styles.empty(), dimmed) << "only a dimmed button sets the arrow cursor";
            }
            // The title names what a click would do, not the present state: an open panel offers
            // to close. The icon changes along with it.
            EXPECT_EQ(all[AuxiliaryPanel]->attribute("title"),
                c.panel_open ? "Close the auxiliary panel" : "Open the auxiliary panel");
            EXPECT_EQ(shape_name_in(*all[AuxiliaryPanel]), c.panel_open ? "window-restore" : "table-columns");
            EXPECT_EQ(page().page().query_all("div.sidebar-controls a").size(), 2U);
        }
    }

    TEST_F(Sidebar, ShowsATranslatedTitleAndAFontAwesomeShapeOnEachButton)
    {
        // Mounted with the default seed, where the panel is closed and the notebook is empty. That
        // is why the list below has the opening title for the panel and why the markup holds a
        // default cursor.
        mount_sidebar();
        struct Expected {
            std::string_view title;
            std::string_view shape;
        };
        // Title and shape are checked by position, so this list keeps the order of Button as well.
        Expected const expected[] = {
            { "Working folder", "folder-tree" },
            { "Search", "magnifying-glass" },
            { "Open a file", "folder-open" },
            { "New notebook", "file-circle-plus" },
            { "Save the notebook as…", "floppy-disk" },
            { "Run all cells", "repeat" },
            { "Clear all cells", "trash-arrow-up" },
            { "Open the auxiliary panel", "table-columns" },
            { "User center", "circle-user" },
            { "Settings", "gear" },
        };
        auto const all = buttons();
        ASSERT_EQ(all.size(), std::size(expected));
        for (std::size_t index = 0; index < all.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(all[index]->attribute("title"), std::string(expected[index].title));
            EXPECT_EQ(shape_name_in(*all[index]), expected[index].shape);
        }
        auto const markup = page().render_to_html();
        // The shapes are drawn inline at 24 by 24. The empty style attribute is part of the match,
        // so a style put on the icon's span would break it.
        EXPECT_NE(markup.find(R"(<span class="icon" style=""><svg width="24" height="24")"), std::string::npos)
            << markup;
        EXPECT_NE(markup.find(R"(style="cursor: default;")"), std::string::npos) << "an empty notebook dims save";
    }

    TEST_F(Sidebar, PanelButtonsFlipTheirFlags)
    {
        mount_sidebar();
        struct Case {
            Button button;
            std::function<bool()> flag;
        };
        // The three flags live in different places: two are signals in the props, the third is a
        // field of the workspace. Reading them through a function gives the loop the current value
        // after each click.
        Case const cases[] = {
            { WorkingDir, [&] { return props.explorer_expanded.peek(); } },
            { SystemSettings, [&] { return props.settings_shown.peek(); } },
            { AuxiliaryPanel, [&] { return workspace().panel_open; } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.button);
            // The starting value is read, not assumed, because the explorer starts true and the
            // others false. For the explorer the loop sees true, then false without the link
            // colour, then true again.
            bool const before = c.flag();
            click(c.button);
            EXPECT_EQ(c.flag(), !before);
            EXPECT_EQ(button(c.button).attribute("class") == "has-text-link", !before);
            click(c.button);
            EXPECT_EQ(c.flag(), before);
        }
    }

    TEST_F(Sidebar, SearchAndUserCenterGoToTheirPageAndASecondClickToTheNotebook)
    {
        mount_sidebar();
        // Each click from the page shown before it: where it leads, and which of the two buttons is highlighted then.
        struct Case {
            Button clicked;
            Route shown;
            bool search_lit, dashboard_lit;
        };
        // The rows form one walk, each starting where the one before ended. From the search page
        // the user button leads straight to the dashboard and puts out the search highlight (row
        // two). A second click on the same button returns to the notebook (rows four and six), so
        // their expected route is the default one.
        Case const cases[] = {
            { OmniSearch, Route(Route::OmniSearch {}), true, false },
            { UserCenter, Route(Route::AccountDashboard {}), false, true },
            { OmniSearch, Route(Route::OmniSearch {}), true, false },
            { OmniSearch, Route(), false, false },
            { UserCenter, Route(Route::AccountDashboard {}), false, true },
            { UserCenter, Route(), false, false },
        };
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            auto const& c = cases[index];
            SCOPED_TRACE(index);
            click(c.clicked);
            EXPECT_EQ(navigator().peek(), c.shown);
            // The shown page is tracked in three places, the route, the searcher's flag and the
            // dashboard signal, and a click has to leave all of them in agreement.
            EXPECT_EQ(contexts().searcher.peek().shown, c.search_lit);
            EXPECT_EQ(props.dashboard_shown.peek(), c.dashboard_lit);
            EXPECT_EQ(button(OmniSearch).attribute("class") == "has-text-link", c.search_lit);
            EXPECT_EQ(button(UserCenter).attribute("class") == "has-text-link", c.dashboard_lit);
        }

        // Dashboard, search, then the search page's own way back: the dashboard shows again, highlighted, and one click
        // on its button brings the notebook back.
        click(UserCenter);
        click(OmniSearch);
        // Acts out the search page's return by hand: one step back in the history, then the
        // searcher's flag. The dashboard signal is not touched here, so the menu has to light the
        // dashboard button without a click on it.
        navigator().back();
        contexts().searcher.update([](auto& searcher) { searcher.shown = false; });
        page().settle();
        EXPECT_EQ(navigator().peek(), Route(Route::AccountDashboard {}));
        EXPECT_EQ(button(UserCenter).attribute("class"), "has-text-link");
        EXPECT_NE(button(OmniSearch).attribute("class"), "has-text-link");
        // If the menu still took the dashboard for hidden, this click would open it again instead
        // of leading to the notebook.
        click(UserCenter);
        EXPECT_EQ(navigator().peek(), Route());
    }

    TEST_F(Sidebar, NewFileAddsAnActiveNotebookInTheSameWorkingFolder)
    {
        // The folder is set on the seeded notebook alone, so finding it on the second one shows
        // that the new notebook took it over from the active one.
        mount_sidebar([&](LayoutSeed& seed) { seed.workspace.active_notebook().working_dir = m_folder.path(); });
        click(NewFile);
        ASSERT_EQ(workspace().notebooks().size(), 2U);
        EXPECT_EQ(workspace().active(), 1U);
        EXPECT_EQ(workspace().active_notebook().working_dir, m_folder.path());
    }

    TEST_F(Sidebar, RunAllRunsTheActiveNotebooksCells)
    {
        mount_sidebar([&](LayoutSeed& seed) {
            seed.workspace = vela_notebook::workspace::Workspace(
                std::vector<vela_notebook::notebook::Notebook> { notebook_with_cells(2) });
        });
        click(RunAll);
        // Both outputs are there after the single settle of the click. The cells of this notebook
        // need no drain, unlike the script cell in the tests that follow.
        EXPECT_EQ(workspace().active_notebook().outputs().size(), 2U);
    }

    // A notebook of a plain cell, a script and a cell that reads the output above it.
    struct ScriptNotebook {
        Notebook notebook;
        // The ids are kept because the notebook is copied into the workspace: a test finds a
        // cell's output in that copy by its id.
        vela_notebook::notebook::CellId first, script, after;

        // The script's source decides how the run behaves: `20 + 1` ends with 21, an endless loop
        // keeps the run waiting at the second cell.
        explicit ScriptNotebook(std::string script_source)
        {
            auto add = [&](vela_notebook::cell::CellType type, std::string text) {
                auto cell = vela_notebook::cell::CellInput::from_kind(type, std::move(text));
                cell.flags = 0;
                auto const id = vela_notebook::notebook::CellId::now_v7();
                notebook.add_cell(id, std::move(cell));
                return id;
            };
            first = add(vela_notebook::cell::CellType::Raw, "first");
            script = add(vela_notebook::cell::CellType::JavaScript, std::move(script_source));
            // The placeholder is filled with the output of the cell above, so the text tells
            // whether the order was kept: with a script result of 21 it becomes `21 after`.
            after = add(vela_notebook::cell::CellType::Raw, "{{ input }} after");
        }
    };

    // Run all goes from cell to cell without holding the window: while the script runs on its helper the window
    // handles a click, and the cell after the script runs once the script's output is in, seeing it.
    TEST_F(Sidebar, RunAllLetsTheWindowAnswerBetweenCellsAndKeepsTheirOrder)
    {
        ScriptNotebook const fixture("20 + 1");
        mount_sidebar(
            [&](LayoutSeed& seed) { seed.workspace = Workspace(std::vector<Notebook> { fixture.notebook }); });
        // Remembered before the run, because the test later adds a notebook, which becomes the
        // active one. Looking through the active notebook would then miss the outputs of the run.
        auto const notebook_id = workspace().active_notebook().notebook_id;
        auto const of = [&](vela_notebook::notebook::CellId id) -> vela_notebook::cell::Output const* {
            for (auto const& notebook : workspace().notebooks()) {
                if (notebook.notebook_id == notebook_id)
                    return notebook.find_output(id);
            }
            return nullptr;
        };

        // When this returns, the first cell has its output and the script has been handed to its
        // helper. Its result cannot show up yet, because nothing has drained the evaluations, so
        // the checks below do not depend on how fast the helper is.
        click(RunAll);
        ASSERT_NE(of(fixture.first), nullptr);
        EXPECT_EQ(*of(fixture.first)->value(), vela_notebook::value::Value("first"));
        ASSERT_NE(of(fixture.script), nullptr);
        EXPECT_FALSE(of(fixture.script)->completed) << "the script's run shows as under way";
        EXPECT_EQ(of(fixture.after), nullptr) << "ran before the script's output was in";
        click(NewFile);
        EXPECT_EQ(workspace().notebooks().size(), 2U) << "the window did not answer during the run";

        // The window's drain applies the script's result; the run goes on with the cell after it.
        for (int turn = 0; turn < 2500 && !of(fixture.after); ++turn) {
            // The test plays the window's drain itself. Each turn also moves the page's clock by 2
            // ms and sleeps as long in real time, since the helper runs on real time and the page
            // on its own clock. With 2500 turns the loop gives up after some five seconds instead
            // of hanging.
            contexts().workspace.update([&](Workspace& open) { open.drain_cell_messages(host().evaluations()); });
            page().advance(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(of(fixture.after), nullptr);
        EXPECT_EQ(*of(fixture.script)->value(), vela_notebook::value::Value(21));
        EXPECT_EQ(*of(fixture.after)->value(), vela_notebook::value::Value("21 after"));
    }

    // The run goes on at the write that stores the script's output, not at a later look: the cell after the script runs
    // while the window's clock stands still.
    TEST_F(Sidebar, RunAllGoesOnAtTheWriteThatStoresTheAwaitedOutput)
    {
        ScriptNotebook const fixture("20 + 1");
        mount_sidebar(
            [&](LayoutSeed& seed) { seed.workspace = Workspace(std::vector<Notebook> { fixture.notebook }); });
        // Looks the output up again at each call, since a drain may have changed the notebook
        // since the last one.
        auto const after = [&]() -> vela_notebook::cell::Output const* {
            return workspace().active_notebook().find_output(fixture.after);
        };
        click(RunAll);
        ASSERT_EQ(after(), nullptr);
        // Waits in real time for the helper to end, without a call to advance. The result is then
        // ready but not yet stored in the notebook.
        ASSERT_TRUE(host().evaluations().wait_until_idle(std::chrono::seconds(10)));
        contexts().workspace.update([&](Workspace& open) { open.drain_cell_messages(host().evaluations()); });
        // Settling runs what is due without moving the clock. A run that looked for the output on
        // a timer would still be waiting here, and the check below would fail.
        page().settle();
        ASSERT_NE(after(), nullptr) << "the run waited for its clock after the output was stored";
        EXPECT_EQ(*after()->value(), vela_notebook::value::Value("21 after"));
    }

    // A run that waits for a script that never ends stops with the script's cell or its notebook: the helper is
    // stopped and the cells after it never run.
    TEST_F(Sidebar, RunAllStopsWhenItsScriptCellIsDeletedOrItsNotebookClosed)
    {
        // Both ways of losing the script's cell start from the same endless script, so the run
        // cannot have ended by itself.
        for (bool const close : { false, true }) {
            SCOPED_TRACE(close ? "notebook closed" : "cell deleted");
            ScriptNotebook const fixture("while (true) {}");
            mount_sidebar([&](LayoutSeed& seed) {
                // The second notebook is there for the closing case: it becomes the active one
                // once the first is closed, and its one cell has no output that could be mistaken
                // for an earlier run. The 0 makes the script's notebook the active one at the
                // start.
                seed.workspace = Workspace(std::vector<Notebook> { fixture.notebook, notebook_with_cells(1) }, 0);
            });
            click(RunAll);
            EXPECT_EQ(host().evaluations().running_count(), 1U);
            // Both calls are given the evaluations, which lets them stop the helper of the cell
            // they remove.
            contexts().workspace.update([&](Workspace& open) {
                if (close)
                    open.close_notebook(0, host().evaluations());
                else
                    open.active_notebook().delete_cell(fixture.script, host().evaluations());
            });
            // The script has no end of its own, so idleness within the ten seconds means that it
            // was stopped.
            EXPECT_TRUE(host().evaluations().wait_until_idle(std::chrono::seconds(10)));
            // Twenty drains and 40 ms on the page's clock give a run that was still waiting the
            // chance to go on. Without these turns the checks below could pass just because
            // nothing had been given time to happen.
            for (int turn = 0; turn < 20; ++turn) {
                contexts().workspace.update([&](Workspace& open) { open.drain_cell_messages(host().evaluations()); });
                page().advance(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(host().evaluations().running_count(), 0U);
            // Closing leaves one notebook, where an output would mean that the run took the next
            // active notebook for its own. Deleting leaves the notebook in place, so the cell
            // after the script is looked up there.
            if (close) {
                ASSERT_EQ(workspace().notebooks().size(), 1U);
                EXPECT_TRUE(workspace().active_notebook().outputs().empty()) << "the run went on in another notebook";
            } else {
                EXPECT_EQ(workspace().active_notebook().find_output(fixture.after), nullptr);
            }
        }
    }

    // The menu renders again only for a write that changes what its buttons show, not for a cell's output.
    TEST_F(Sidebar, RendersAgainOnlyWhenWhatItShowsOfTheWorkspaceChanges)
    {
        // Starts from a notebook without cells, so that the first write goes from zero cells to
        // one, the step that turns save, run and clear from dimmed to usable.
        mount_sidebar([&](LayoutSeed& seed) { seed.workspace = Workspace(std::vector<Notebook> { Notebook {} }); });
        struct Case {
            std::string_view label;
            std::function<void(Workspace&)> write;
            bool renders;
        };
        // The writes add up in one mounted menu, so their order matters. The output needs the cell
        // from the first row, and read-only changes the drawing of save and clear just because
        // there is a cell; on an empty notebook both would be dimmed already.
        Case const cases[] = {
            { "the first cell",
                [](Workspace& open) {
                    (void)open.active_notebook().insert_cell(0, vela_notebook::cell::CellType::Raw);
                },
                true },
            { "a cell's output",
                [](Workspace& open) {
                    // Taking the front of the cell order relies on the cell that the row before
                    // inserted.
                    auto& notebook = open.active_notebook();
                    (void)notebook.set_output(notebook.cell_order().front(),
                        vela_notebook::cell::Output::from_value(vela_notebook::value::Value("shown")));
                },
                false },
            { "the notebook's input text", [](Workspace& open) { open.active_notebook().input_text = "draft"; },
                false },
            { "the panel opened", [](Workspace& open) { open.panel_open = true; }, true },
            { "read-only", [](Workspace& open) { open.active_notebook().set(NotebookFlag::ReadOnly); }, true },
        };
        // The expectation covers both directions: a missing render leaves stale buttons, and an
        // extra one would redraw the menu for every output of a run.
        for (auto const& c : cases)
            EXPECT_EQ(renders_after(c.write), c.renders) << c.label;
    }

    TEST_F(Sidebar, DimmedButtonsDoNothing)
    {
        mount_sidebar([&](LayoutSeed& seed) {
            auto notebook = notebook_with_cells(1);
            // Read-only is the sole reason for the dimming here: the notebook has a cell, so an
            // empty one cannot be what keeps the buttons quiet.
            notebook.set(NotebookFlag::ReadOnly);
            notebook.file_path = m_folder.path() / "a.velad";
            seed.workspace
                = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
        });
        // A copy of the whole workspace, taken before the clicks, so that any change to a notebook
        // or to the active index shows up in the comparison.
        auto const before = workspace();
        click(SaveFile);
        click(ClearAll);
        EXPECT_EQ(workspace().notebooks(), before.notebooks());
        EXPECT_EQ(workspace().active(), before.active());
        // Both buttons can open a dialog when they are usable, save to pick a file and clear to
        // ask. A count of zero shows that neither got that far.
        EXPECT_EQ(host().services().open_dialog_count(), 0U);
    }

    TEST_F(Sidebar, ClearAllAsksOnlyForUnsavedOrRunningNotebooks)
    {
        struct Case {
            std::string_view label;
            std::uint8_t flags;
            bool asks;
        };
        // Either flag alone is enough for the question. The flags are given as the raw byte, so
        // that a row sets exactly these and no others on the notebook.
        Case const cases[] = {
            { "saved and idle: cleared at once", 0, false },
            { "modified", static_cast<std::uint8_t>(NotebookFlag::Modified), true },
            { "evaluating", static_cast<std::uint8_t>(NotebookFlag::Evaluating), true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            mount_sidebar([&](LayoutSeed& seed) {
                auto notebook = notebook_with_cells(2);
                vela_engine::testing::set_notebook_flags(notebook, c.flags);
                notebook.file_path = m_folder.path() / "a.vela";
                notebook.working_dir = m_folder.path();
                seed.workspace
                    = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
            });
            click(ClearAll);
            EXPECT_EQ(host().services().open_dialog_count(), c.asks ? 1U : 0U);
            // When the user is asked, the row goes through both answers: cancel must leave the two
            // cells, and a second click must ask again before OK clears them. The saved row skips
            // this and meets the same final checks.
            if (c.asks) {
                auto const request = host().services().open_messages().front();
                EXPECT_EQ(request.title, "Clear the notebook");
                ASSERT_TRUE(host().services().answer_message(MessageAnswer::Cancel));
                page().settle();
                EXPECT_EQ(workspace().active_notebook().cell_order().size(), 2U) << "cancel keeps the cells";
                click(ClearAll);
                ASSERT_TRUE(host().services().answer_message(MessageAnswer::Ok));
                page().settle();
            }
            auto const& notebook = workspace().active_notebook();
            EXPECT_TRUE(notebook.cell_order().empty());
            EXPECT_FALSE(notebook.file_path.has_value()) << "a later save proposes no name";
            // The file's name goes but the working folder stays, so the cleared notebook keeps its
            // place in the folder tree's terms and its next save starts from that folder.
            EXPECT_EQ(notebook.working_dir, m_folder.path());
            // Clearing drops the modified mark but not the evaluating one. In the third row the
            // flag is set before the click and still set after OK; in the other two it was never
            // set.
            EXPECT_EQ(notebook.has(NotebookFlag::Evaluating), (c.flags & 2) != 0) << "a run under way stays marked";
            EXPECT_FALSE(notebook.has(NotebookFlag::Modified));
        }
    }

    TEST_F(Sidebar, ClearAllClearsTheNotebookActiveWhenTheUserAnswers)
    {
        mount_sidebar([&](LayoutSeed& seed) {
            auto first = notebook_with_cells(1);
            first.set(NotebookFlag::Modified);
            seed.workspace = vela_notebook::workspace::Workspace(
                std::vector<vela_notebook::notebook::Notebook> { first, notebook_with_cells(3) });
        });
        click(ClearAll);
        // The question was raised for the first notebook, which is modified. By the time of the
        // answer the second is active, so its three cells go and the first keeps its one: the
        // answer applies to what is active then, not to what was active at the click.
        contexts().workspace.update([](Workspace& value) { (void)value.set_active(1); });
        page().settle();
        ASSERT_TRUE(host().services().answer_message(MessageAnswer::Ok));
        page().settle();
        EXPECT_EQ(workspace().notebooks()[0].cell_order().size(), 1U);
        EXPECT_TRUE(workspace().notebooks()[1].cell_order().empty());
    }

    // The file is read and parsed on a worker: while the workers are busy the window goes on answering and the
    // workspace is untouched; the notebook arrives once a worker has read it.
    TEST_F(Sidebar, OpeningReadsTheFileOnAWorkerWhileTheWindowAnswers)
    {
        auto const file = write_notebook("notes/a.vela", notebook_with_cells(3));
        mount_sidebar();
        vela_engine::testing::WorkerGate gate(page(), 2);
        // Both workers have to be held before the file is chosen. Otherwise a free one could read
        // it at once, and the check for an untouched workspace would depend on timing.
        gate.wait_until_holding();

        click(OpenFile);
        ASSERT_TRUE(host().services().answer_files({ file }));
        page().settle();
        EXPECT_TRUE(workspace().active_notebook().cell_order().empty()) << "read on the UI thread";
        // Besides showing that the window answers, this moves the active index to 1 while the read
        // is pending, which sets up the check on where the notebook lands.
        click(NewFile);
        EXPECT_EQ(workspace().notebooks().size(), 2U) << "the window answers while the file is read";

        gate.open();
        // The condition looks at the active notebook, so it needs two things: the file was read
        // into the first notebook, and that one was made active again after the new one had taken
        // over.
        ASSERT_TRUE(run_until([&] { return workspace().active_notebook().file_path == file; }));
        EXPECT_EQ(workspace().active(), 0U) << "read into the empty notebook that was active when the file was chosen";
        EXPECT_EQ(workspace().notebooks().size(), 2U);
        EXPECT_EQ(workspace().active_notebook().cell_order().size(), 3U);
    }

    // A notebook that holds an SQL cell has an engine opened for it on a worker once its first screen is painted, so
    // that its first run does not wait for the engine's library; one without SQL cells opens none.
    TEST_F(Sidebar, OpeningANotebookWithAnSqlCellOpensAnEngineForItsFirstRun)
    {
        // The idle engines are counted outside the fixture, so an earlier test may have left some.
        // Closing them first makes the expected counts of 0 and 1 exact.
        vela_notebook::sql::close_idle_sql_engines();
        auto const prose = write_notebook("notes/prose.vela", notebook_with_cells(3));
        auto with_sql = notebook_with_cells(2);
        with_sql.read_sql("SELECT 1 AS c");
        auto const queries = write_notebook("notes/queries.vela", with_sql);
        mount_sidebar();
        // Once both workers hold a gate, every job queued before it is over.
        auto const workers_done = [&] {
            // Two gates can hold at the same time just when both workers have finished the jobs
            // ahead of them. The gate lives for this one call, so the workers are free for the
            // next file.
            vela_engine::testing::WorkerGate gate(page(), 2);
            gate.wait_until_holding();
        };
        // The delay runs on the page's clock, so the test moves past it without a real wait. The
        // settle lets the due work be queued, and the wait for the workers then lets it finish
        // before the engines are counted.
        auto const engine_time = [&] {
            page().advance(vela_engine::view::layout::sql_engine_delay);
            page().settle();
            workers_done();
        };

        click(OpenFile);
        ASSERT_TRUE(host().services().answer_files({ prose }));
        ASSERT_TRUE(run_until([&] { return workspace().active_notebook().file_path == prose; }));
        engine_time();
        // The full delay has passed for a notebook without SQL, so the zero is a decision and not
        // a matter of looking too early.
        EXPECT_EQ(vela_notebook::sql::idle_sql_engines(), 0U);

        click(OpenFile);
        ASSERT_TRUE(host().services().answer_files({ queries }));
        ASSERT_TRUE(run_until([&] { return workspace().active_notebook().file_path == queries; }));
        // Not while the first screen is built.
        workers_done();
        // The notebook is loaded and the workers are through, but the clock has not moved, so the
        // engine is tied to the delay and not to the load.
        EXPECT_EQ(vela_notebook::sql::idle_sql_engines(), 0U);
        engine_time();
        EXPECT_EQ(vela_notebook::sql::idle_sql_engines(), 1U);
        // Leaves no engine behind for the tests that come after.
        vela_notebook::sql::close_idle_sql_engines();
    }

    TEST_F(Sidebar, OpenReadsTheChosenFileAndRecordsItEvenWhenReadingFails)
    {
        auto const good = write_notebook("notes/a.vela", notebook_with_cells(2));
        // The unclosed bracket makes the parse fail while the file itself exists and can be read.
        auto const bad = m_folder.write("notes/broken.vela", "this is [not toml");
        mount_sidebar();

        click(OpenFile);
        auto const requests = host().services().open_file_dialogs();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests.front().title, "Open a notebook");
        EXPECT_EQ(requests.front().filters.size(), 6U);
        ASSERT_TRUE(host().services().answer_files({ good }));
        // Waits for the recorded activity, which comes for a good and for a broken file alike, so
        // both halves of the test can use the same kind of condition.
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 1; }));
        EXPECT_EQ(workspace().active_notebook().file_path, good);
        EXPECT_EQ(workspace().active_notebook().cell_order().size(), 2U);
        EXPECT_EQ(file_activities(), std::vector<std::string> { good.string() + " Active" });

        click(OpenFile);
        ASSERT_TRUE(host().services().answer_files({ bad }));
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 2; }));
        auto const errors = errors_of(sidebar_target);
        // The count covers the good file too: a single error means that opening it logged none.
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_TRUE(errors.front().starts_with("fail to read `" + bad.string() + "`: ")) << errors.front();
        auto const shown = vela_engine::view::layout::current_notices();
        ASSERT_TRUE(shown && shown->latest) << "the failure is shown, not only logged";
        // The notice carries the very text of the log entry, and the file beside it. The query
        // below then checks that the board has drawn it, since the notice state alone would not
        // show that.
        EXPECT_EQ(shown->latest->text, errors.front());
        EXPECT_EQ(shown->latest->color, "danger");
        EXPECT_EQ(shown->latest->file, bad);
        auto const* notice = page().query(".notification.is-danger .notice-text");
        ASSERT_NE(notice, nullptr);
        EXPECT_NE(notice->text_content().find(errors.front()), std::string::npos);
        EXPECT_EQ(file_activities().back(), bad.string() + " Active");

        // A cancelled dialog changes nothing.
        auto const before = workspace();
        click(OpenFile);
        // An empty list of files is how a cancelled dialog answers.
        ASSERT_TRUE(host().services().answer_files({}));
        page().settle();
        EXPECT_EQ(workspace().notebooks(), before.notebooks());
        EXPECT_EQ(workspace().active(), before.active());
    }

    TEST_F(Sidebar, OpeningAFileThatIsOpenActivatesItsTab)
    {
        auto const file = write_notebook("a.vela", notebook_with_cells(1));
        mount_sidebar([&](LayoutSeed& seed) {
            auto open = notebook_with_cells(1);
            open.file_path = file;
            // The file's notebook sits at index 0 while index 1 is active, so a switch of tab can
            // be told from no change at all.
            seed.workspace = vela_notebook::workspace::Workspace(
                std::vector<vela_notebook::notebook::Notebook> { open, notebook_with_cells(2) }, 1);
        });
        click(OpenFile);
        ASSERT_TRUE(host().services().answer_files({ file }));
        // Opening a file that is already open still records an activity, which gives the test
        // something to wait for even though no notebook is added.
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 1; }));
        EXPECT_EQ(workspace().notebooks().size(), 2U);
        EXPECT_EQ(workspace().active(), 0U);
    }

    TEST_F(Sidebar, SaveProposesTheFilesFolderAndNameThenWritesTheNotebookActiveAfterTheDialog)
    {
        auto const work = m_folder.path() / "work";
        mount_sidebar([&](LayoutSeed& seed) {
            auto saved = notebook_with_cells(1);
            // The file lies one folder below the working folder, so the first case can tell which
            // of the two the dialog starts from.
            saved.file_path = work / "sub" / "a.vela";
            saved.working_dir = work;
            auto fresh = notebook_with_cells(2);
            fresh.working_dir = work;
            auto bare = notebook_with_cells(1);
            seed.workspace = vela_notebook::workspace::Workspace(
                std::vector<vela_notebook::notebook::Notebook> { saved, fresh, bare });
        });
        struct Case {
            std::size_t active;
            std::filesystem::path folder;
            std::string name;
        };
        // The file's own folder and name come first: the first notebook proposes `work/sub` and
        // `a.vela`, not `work`. Without a file the working folder is used with no name, and
        // without either both stay empty.
        Case const cases[] = {
            { 0, work / "sub", "a.vela" },
            { 1, work, "" },
            { 2, "", "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.active);
            contexts().workspace.update([&](Workspace& value) { (void)value.set_active(c.active); });
            page().settle();
            click(SaveFile);
            auto const requests = host().services().open_file_dialogs();
            ASSERT_EQ(requests.size(), 1U);
            EXPECT_EQ(requests.front().kind, platform::webview::FileDialogKind::Save);
            EXPECT_EQ(requests.front().start_folder, c.folder);
            EXPECT_EQ(requests.front().suggested_name, c.name);
            // Cancelling closes the dialog before the next row, which counts on finding exactly
            // one open.
            ASSERT_TRUE(host().services().answer_files({}));
            page().settle();
        }

        // The user switches to the first notebook while the dialog is open: that one is written.
        auto const tree_before = contexts().folder_tree_id.peek();
        click(SaveFile);
        // The last row left index 2 active, so the dialog was opened for that notebook. Index 1 is
        // active when the answer comes, and it is the one that gets the path; index 2 still has
        // none.
        contexts().workspace.update([](Workspace& value) { (void)value.set_active(1); });
        page().settle();
        auto const target = m_folder.path() / "saved.vela";
        ASSERT_TRUE(host().services().answer_files({ target }));
        // The write is finished later than the answer, so the file and the tree's id are looked at
        // once the activity is recorded.
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 1; }));
        EXPECT_TRUE(std::filesystem::exists(target));
        EXPECT_EQ(workspace().notebooks()[1].file_path, target);
        EXPECT_EQ(workspace().notebooks()[2].file_path, std::nullopt);
        // A save that succeeds changes the folder tree's id; the failing save in the next test has
        // to leave it alone.
        EXPECT_NE(contexts().folder_tree_id.peek(), tree_before);
        EXPECT_TRUE(errors_of(sidebar_target).empty());
    }

    TEST_F(Sidebar, ASaveThatFailsIsLoggedAndLeavesTheFolderTree)
    {
        mount_sidebar([&](LayoutSeed& seed) {
            seed.workspace = vela_notebook::workspace::Workspace(
                std::vector<vela_notebook::notebook::Notebook> { notebook_with_cells(1) });
        });
        auto const tree_before = contexts().folder_tree_id.peek();
        click(SaveFile);
        // The extension is what makes this save fail: the folder exists and the notebook has a
        // cell, so the error text can be tied to it.
        ASSERT_TRUE(host().services().answer_files({ m_folder.path() / "a.docx" }));
        // Waits for the log entry here, the one outcome of a failed save that the test can look
        // for.
        ASSERT_TRUE(run_until([&] { return !errors_of(sidebar_target).empty(); }));
        auto const errors = errors_of(sidebar_target);
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_TRUE(errors.front().starts_with("fail to save the workspace document: unsupported file extension"))
            << errors.front();
        EXPECT_EQ(contexts().folder_tree_id.peek(), tree_before);
        // The refusal leaves no file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "a.docx"));
    }

} // namespace
} // namespace vela_engine::view::layout::sidebar
