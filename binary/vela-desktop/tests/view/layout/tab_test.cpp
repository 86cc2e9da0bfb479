/*
 * Tests the notebook tab strip in three layers: the rule that turns paths into a tab location, the
 * props computed from one notebook, and the mounted strip driven by clicks and workspace writes.
 * The first two are plain tables over pure inputs. The mounted tests seed a workspace, act on it,
 * then let the page settle, advance its time or poll with run_until before they read the drawn
 * nodes, the workspace, the recorded activities or the logged errors. That waiting matters because
 * a close first records an activity and only then changes the workspace, so reading too early
 * would see the state before the click took effect.
 */
#include "vela_engine/view/layout/tab.hpp"

#include "layout_view_fixture.hpp"
#include "support/notebook_flags.hpp"

#include <vela_engine/model/task.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_orm/schema/insert.hpp>

#include <platform/reactive/node.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::layout::tab {
namespace {

    using vela_engine::testing::LayoutViewTest;
    using vela_engine::testing::notebook_with_cells;
    using vela_engine::testing::shape_name_in;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::layout::tab::notebook_tab_props;
    using vela_engine::view::layout::tab::NotebookTabStrip;
    using vela_engine::view::layout::tab::tab_location;
    using vela_engine::view::layout::tab::TabLocation;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;
    using Path = std::filesystem::path;
    using namespace std::chrono_literals;

    // Selects the strip's own log entries in errors_of. The text must match the target the strip
    // logs under: with a wrong one, the check for no errors after clicks would pass whatever was
    // logged, and only the failed-activity test would notice.
    constexpr std::string_view tab_target = "vela_engine::view::layout::tab";

    // Several rows satisfy more than one rule on purpose, so the table fixes the precedence as
    // well as the rules. The first row has an address, a task and a file directly in the folder,
    // and still yields Document. A task changes the answer only for a file directly in the folder:
    // with one, the hidden and the deeper file keep Hidden and BelowWorkingFolder.
    TEST(TabLocation, ComesFromPathComponentsInRuleOrder)
    {
        struct Case {
            std::string_view label;
            std::optional<Path> file;
            std::optional<std::string> url;
            std::optional<Path> working_dir;
            bool has_task;
            TabLocation location;
        };
        // Paths are compared component by component, not as text. "/work2/a.vela" begins with the
        // characters "/work", but its component "work2" differs from "work", so it is Elsewhere.
        // Likewise "/work\sub" is a single component on a POSIX system, which these rows assume. A
        // ".." starts with a dot yet must not count as a hidden folder.
        Case const cases[] = {
            { "a document address wins", Path("/work/a.vela"), "s3://bucket/a.vela", Path("/work"), true,
                TabLocation::Document },
            { "no working folder", Path("/work/a.vela"), std::nullopt, std::nullopt, false, TabLocation::Unknown },
            { "no file", std::nullopt, std::nullopt, Path("/work"), false, TabLocation::Unknown },
            { "directly in the folder", Path("/work/a.vela"), std::nullopt, Path("/work"), false,
                TabLocation::WorkingFolder },
            { "with a task", Path("/work/a.vela"), std::nullopt, Path("/work"), true, TabLocation::TaskFile },
            { "a trailing separator on the folder", Path("/work/a.vela"), std::nullopt, Path("/work/"), false,
                TabLocation::WorkingFolder },
            { "a hidden file directly in the folder", Path("/work/.a.vela"), std::nullopt, Path("/work"), false,
                TabLocation::WorkingFolder },
            { "in a hidden folder below", Path("/work/.vela/tmp/a.vela"), std::nullopt, Path("/work"), true,
                TabLocation::Hidden },
            { "in a hidden folder elsewhere", Path("/home/.cache/a.vela"), std::nullopt, Path("/work"), false,
                TabLocation::Hidden },
            { "deeper below", Path("/work/sub/a.vela"), std::nullopt, Path("/work"), true,
                TabLocation::BelowWorkingFolder },
            { "elsewhere", Path("/other/a.vela"), std::nullopt, Path("/work"), false, TabLocation::Elsewhere },
            { "a text prefix is not a folder", Path("/work2/a.vela"), std::nullopt, Path("/work"), false,
                TabLocation::Elsewhere },
            { "a backslash is part of a name", Path("/work\\sub/a.vela"), std::nullopt, Path("/work"), false,
                TabLocation::Elsewhere },
            { "dot segments are not hidden names", Path("/work/sub/../x/a.vela"), std::nullopt, Path("/work"), false,
                TabLocation::BelowWorkingFolder },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(tab_location(c.file, c.url, c.working_dir, c.has_task), c.location);
        }
    }

    // Closability depends on cells and flags together: a notebook is held open only when it has
    // cells and is modified or evaluating. The same Modified flag therefore gives true with 0
    // cells and false with 2.
    TEST(NotebookTabProps, CarryTheTitleFlagsAndClosability)
    {
        // An empty title covers two situations, a notebook without a file and a file name that
        // can't be shown as text; both must leave the title unset rather than produce a broken
        // string.
        struct Case {
            std::string_view label;
            std::size_t cells;
            std::uint8_t flags;
            std::optional<Path> file;
            std::optional<std::string> title;
            bool closable;
        };
        // The enumerators are cast to their byte form so that rows can combine them and the checks
        // below can mask them.
        auto const modified = static_cast<std::uint8_t>(NotebookFlag::Modified);
        auto const evaluating = static_cast<std::uint8_t>(NotebookFlag::Evaluating);
        // The Task row shows that this flag alone doesn't prevent closing. In the last row the
        // byte 0xFF can't occur in UTF-8 but is legal in a POSIX file name; the hex escape ends at
        // the dot, whereas a hex digit placed right after it would be read as part of the escape.
        Case const cases[] = {
            { "untitled and empty", 0, 0, std::nullopt, std::nullopt, true },
            { "an empty notebook with changes", 0, modified, Path("/w/a.vela"), "a.vela", true },
            { "cells with changes", 2, modified, Path("/w/a.vela"), "a.vela", false },
            { "cells evaluating", 2, evaluating, Path("/w/a.vela"), "a.vela", false },
            { "cells saved and idle", 2, static_cast<std::uint8_t>(NotebookFlag::Task), Path("/w/b.velad"), "b.velad",
                true },
            { "a name that is not UTF-8", 1, 0, Path("/w/\xFF.vela"), std::nullopt, true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            auto notebook = notebook_with_cells(c.cells);
            // Flags go in after the cells because writing a cell can itself mark a notebook
            // modified; set last, the row's value is the one that holds.
            vela_engine::testing::set_notebook_flags(notebook, c.flags);
            notebook.file_path = c.file;
            // Index 3 and active index 1 differ so that swapping the two arguments or props would
            // fail the checks.
            auto const props = notebook_tab_props(3, notebook, 1);
            EXPECT_EQ(props.title, c.title);
            EXPECT_EQ(props.closable, c.closable);
            EXPECT_EQ(props.index, 3U);
            EXPECT_EQ(props.active_index, 1U);
            EXPECT_EQ(props.notebook_id, notebook.notebook_id);
            EXPECT_EQ(props.modified, (c.flags & modified) != 0);
            EXPECT_EQ(props.evaluating, (c.flags & evaluating) != 0);
            EXPECT_EQ(props.has_task, notebook.has(NotebookFlag::Task));
        }
    }

    // Mounts the strip over a workspace built in memory. The helpers only compose path values and
    // never write a notebook file, so the tests depend on paths alone, not on what is on disk.
    class NotebookTabs : public LayoutViewTest {
    protected:
        // May be called again within a test to start from a fresh workspace; activities recorded
        // earlier in that test stay in the database and still count. The seed callback captures
        // the parameters by reference and moves the notebooks out, so it has to run once, before
        // this method returns.
        void mount_strip(std::vector<Notebook> notebooks, std::size_t active = 0)
        {
            mount(component(NotebookTabStrip), [&](LayoutSeed& seed) {
                seed.workspace = vela_notebook::workspace::Workspace(std::move(notebooks), active);
            });
        }

        // The pointers belong to the page. Tests call this again after a change instead of keeping
        // the result, since a render may replace nodes.
        std::vector<reactive::FakeNode*> tabs() { return page().page().query_all("li"); }
        // Relies on the drawn structure: the list item holds a link, whose children are the
        // location icon, the name and the status, in that order. The status is the close button,
        // the unsaved dot or the spinner, depending on the notebook.
        reactive::FakeNode& status_of(reactive::FakeNode& tab) { return *tab.children.at(0)->children.at(2); }

        // Stores the path in its native form, which on POSIX keeps a backslash unchanged. The
        // assertion returns from this helper only: after a failed insert the calling test carries
        // on.
        void insert_task(Path const& file, std::string const& status)
        {
            auto task = vela_engine::model::task::Task::create();
            task.file_path = file.native();
            task.status = status;
            ASSERT_FALSE(tarn_orm::schema::insert(m_services.database.tables().task(), task.serialize()).is_error());
        }

        Path work() const { return m_folder.path() / "work"; }

        // With the defaults, one cell and no flags, the notebook is closable, so its status is the
        // close button. Passing two cells with Modified gives the dot instead. The working folder
        // is set even without a file, and the flags come last so that nothing done before can
        // alter them.
        Notebook notebook_at(std::optional<Path> file, std::size_t cells = 1, std::uint8_t flags = 0) const
        {
            auto notebook = notebook_with_cells(cells);
            notebook.file_path = std::move(file);
            notebook.working_dir = work();
            vela_engine::testing::set_notebook_flags(notebook, flags);
            return notebook;
        }
    };

    TEST_F(NotebookTabs, DrawClassesNamesTooltipsAndIcons)
    {
        auto const modified = static_cast<std::uint8_t>(NotebookFlag::Modified);
        auto const evaluating = static_cast<std::uint8_t>(NotebookFlag::Evaluating);
        // This file lies directly in the working folder and would draw "folder-check"; the address
        // changes the icon to "folder-up", showing that the precedence of the location rule
        // reaches the drawing.
        auto from_url = notebook_at(work() / "d.vela");
        from_url.document_url = "https://example.org/d.vela";
        // The fourth notebook is evaluating and modified at once, and the spinner is expected to
        // win over the dot. It is already running when the strip mounts, so it shows without any
        // delay, unlike a run that starts later.
        mount_strip({ notebook_at(work() / "a.vela"), notebook_at(std::nullopt, 0, modified),
                        notebook_at(work() / "sub" / "b.vela", 2, modified),
                        notebook_at(work() / ".vela" / "tmp" / "c.vela", 2, evaluating | modified), from_url,
                        notebook_at(Path("/elsewhere/a\\b.vela")) },
            1);
        // Class strings are compared exactly, including the spaces left by an empty part:
        // "notebook-tab " is an inactive tab, and a status of " " is neither a close button nor
        // spinning.
        struct Expected {
            std::string_view li_class;
            std::optional<std::string> title;
            std::string_view name;
            std::string_view location;
            std::string_view status_class;
            std::string_view status;
        };
        // The active notebook is modified but has no cells, so it keeps its close button, while
        // b.vela with 2 cells shows the dot. In the last row the tooltip turns the backslash into
        // a slash, but the name keeps it. A notebook without a file has no tooltip and an empty
        // icon place.
        Expected const expected[] = {
            { "notebook-tab ", (work() / "a.vela").string(), "a.vela", "folder-check", "notebook-tab-close ",
                "circle-x" },
            { "notebook-tab is-active", std::nullopt, "Untitled", "", "notebook-tab-close ", "circle-x" },
            { "notebook-tab ", (work() / "sub" / "b.vela").string(), "b.vela", "folder-dot", " ", "circle-dot" },
            { "notebook-tab ", (work() / ".vela" / "tmp" / "c.vela").string(), "c.vela", "folder-minus",
                " notebook-tab-spin", "loader" },
            { "notebook-tab ", (work() / "d.vela").string(), "d.vela", "folder-up", "notebook-tab-close ", "circle-x" },
            { "notebook-tab ", "/elsewhere/a/b.vela", "a\\b.vela", "folder-closed", "notebook-tab-close ", "circle-x" },
        };
        auto const all = tabs();
        // Must be fatal: the loop indexes the expected rows by tab, and an extra tab would read
        // past the end of the array.
        ASSERT_EQ(all.size(), std::size(expected)) << page().render_to_html();
        for (std::size_t index = 0; index < all.size(); ++index) {
            SCOPED_TRACE(index);
            auto& tab = *all[index];
            auto const& link = *tab.children.at(0);
            EXPECT_EQ(tab.attribute("class"), std::string(expected[index].li_class));
            EXPECT_EQ(tab.attribute("title"), expected[index].title);
            // Fatal as well, since the lines after it index all three children.
            ASSERT_EQ(link.children.size(), 3U) << "the icon, or its empty place, comes first";
            EXPECT_EQ(shape_name_in(*link.children[0]), expected[index].location);
            EXPECT_EQ(link.children[1]->text_content(), expected[index].name);
            EXPECT_EQ(status_of(tab).attribute("class"), std::string(expected[index].status_class));
            EXPECT_EQ(shape_name_in(status_of(tab)), expected[index].status);
        }
    }

    // A run that starts while the tab is drawn shows only once it has lasted a moment, so a cell answered at once (a
    // Markdown cell rendered as it is typed) leaves the tab as it was; the run's end shows at once.
    TEST_F(NotebookTabs, ARunShowsOnItsTabAfterAMomentAndItsEndAtOnce)
    {
        auto const modified = static_cast<std::uint8_t>(NotebookFlag::Modified);
        auto const evaluating = static_cast<std::uint8_t>(NotebookFlag::Evaluating);
        struct Case {
            std::string_view name;
            std::uint8_t flags;
            std::string_view status_class;
            std::string_view status;
        };
        // Both resting states are tried because the end of a run has to restore whichever one the
        // tab had before it, not a fixed icon.
        Case const cases[] = {
            { "saved", 0, "notebook-tab-close ", "circle-x" },
            { "modified", modified, " ", "circle-dot" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            mount_strip({ notebook_at(work() / "a.vela", 2, c.flags) });
            // Replaces the whole flag set, so passing the case's own flags is what ends a run.
            // Settling applies the write to the drawn tab but must not be enough to make a new run
            // visible.
            auto set_flags = [&](std::uint8_t flags) {
                contexts().workspace.update([&](Workspace& value) {
                    vela_engine::testing::set_notebook_flags(value.active_notebook(), flags);
                });
                page().settle();
            };
            auto expect_status = [&](std::string_view status_class, std::string_view status) {
                auto& tab = *tabs().at(0);
                EXPECT_EQ(status_of(tab).attribute("class"), std::string(status_class));
                EXPECT_EQ(shape_name_in(status_of(tab)), status);
            };

            // A short run: nothing changes at its start or after 100 ms, and it ends there. The
            // further second proves that the pending spinner was dropped with the run and doesn't
            // appear late.
            set_flags(c.flags | evaluating);
            expect_status(c.status_class, c.status);
            page().advance(100ms);
            expect_status(c.status_class, c.status);
            set_flags(c.flags);
            page().advance(1s);
            expect_status(c.status_class, c.status);

            // A run that lasts a second does show. Together with the short run this places the
            // delay above 100 ms and no higher than 1 s.
            set_flags(c.flags | evaluating);
            page().advance(1s);
            expect_status(" notebook-tab-spin", "loader");
            // Time isn't advanced before the next check, so a delayed end would fail here.
            set_flags(c.flags);
            expect_status(c.status_class, c.status);
        }
    }

    // The strip and its tabs render again only for a write that changes what they show: not for a cell's input,
    // output or flags, nor for the new input's text.
    TEST_F(NotebookTabs, RenderAgainOnlyWhenWhatTheyShowOfTheWorkspaceChanges)
    {
        // Modified already: a cell written marks its notebook modified.
        auto const modified = static_cast<std::uint8_t>(NotebookFlag::Modified);
        mount_strip({ notebook_at(work() / "a.vela", 2, modified), notebook_at(work() / "b.vela", 2, modified) });
        struct Case {
            std::string_view label;
            std::function<void(Workspace&)> write;
            bool renders;
        };
        // Taking the front needs a notebook with at least one cell. Both seeded notebooks have
        // two, and the rows that use this come before the active notebook changes.
        auto const first_cell = [](Workspace& open) { return open.active_notebook().cell_order().front(); };
        // The rows share one mounted strip and build on each other, so their order matters. After
        // the second notebook becomes active, the working-folder row acts on b.vela: moving its
        // folder from work to work/sub means the file no longer lies directly in it, which changes
        // the location icon and calls for a render.
        Case const cases[] = {
            { "a cell's output",
                [&](Workspace& open) {
                    (void)open.active_notebook().set_output(first_cell(open),
                        vela_notebook::cell::Output::from_value(vela_notebook::value::Value("shown")));
                },
                false },
            { "a cell's input",
                [&](Workspace& open) {
                    (void)open.active_notebook().set_cell_input(
                        first_cell(open), vela_notebook::cell::CellInput(vela_notebook::cell::RawInput { "x" }));
                },
                false },
            { "a cell's flag",
                [&](Workspace& open) {
                    (void)open.active_notebook().set_cell_flag(
                        first_cell(open), vela_notebook::cell::CellFlag::Locked, true);
                },
                false },
            { "the new input's text", [](Workspace& open) { open.active_notebook().input_text = "draft"; }, false },
            { "the notebook saved", [](Workspace& open) { open.active_notebook().clear(NotebookFlag::Modified); },
                true },
            { "another notebook active", [](Workspace& open) { (void)open.set_active(1); }, true },
            { "the working folder of the active notebook",
                [&](Workspace& open) { open.active_notebook().working_dir = work() / "sub"; }, true },
            { "a notebook added", [](Workspace& open) { open.add_notebook(Notebook {}); }, true },
        };
        for (auto const& c : cases)
            EXPECT_EQ(renders_after(c.write), c.renders) << c.label;
        // Two seeded notebooks plus the added one, which also shows that the last write really
        // reached the strip.
        EXPECT_EQ(tabs().size(), 3U);
    }

    TEST_F(NotebookTabs, ClickingATabActivatesItAndRecordsItsFile)
    {
        auto const file = work() / "a.vela";
        mount_strip({ notebook_at(std::nullopt), notebook_at(file),
            notebook_at(work() / "b.vela", 2, static_cast<std::uint8_t>(NotebookFlag::Modified)) });
        // Only a change of this id is checked, never its value; a fresh baseline is taken before
        // the second click for the same reason.
        auto const tree = contexts().folder_tree_id.peek();

        page().page().click(*tabs()[1]);
        // The activity is written asynchronously, so the test polls for it, and stops here if it
        // never arrives.
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 1; }));
        EXPECT_EQ(workspace().active(), 1U);
        EXPECT_NE(contexts().folder_tree_id.peek(), tree);
        EXPECT_EQ(file_activities(), std::vector<std::string> { file.string() + " Active" });
        EXPECT_EQ(tabs()[1]->attribute("class"), "notebook-tab is-active");

        // Without a file the tab activates and renews the tree, and records nothing.
        auto const second_tree = contexts().folder_tree_id.peek();
        page().page().click(*tabs()[0]);
        page().settle();
        EXPECT_EQ(workspace().active(), 0U);
        EXPECT_NE(contexts().folder_tree_id.peek(), second_tree);

        // The unsaved dot is no close button: the click activates the notebook.
        page().page().click(status_of(*tabs()[2]));
        // b.vela has 2 cells and unsaved changes, so it isn't closable and its click falls to the
        // tab. The count goes from 1 to 2 with this second file activity.
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 2; }));
        EXPECT_EQ(workspace().notebooks().size(), 3U);
        EXPECT_EQ(workspace().active(), 2U);
        EXPECT_TRUE(errors_of(tab_target).empty());
    }

    TEST_F(NotebookTabs, OnAnotherPageNoTabIsActiveAndAClickBringsTheNotebookBack)
    {
        using vela_engine::router::Route;
        // The second notebook stays the workspace's active one throughout; only the route decides
        // whether its tab is drawn as active.
        mount_strip({ notebook_at(std::nullopt), notebook_at(std::nullopt) }, 1);
        for (auto const& other : { Route(Route::OmniSearch {}), Route(Route::AccountDashboard {}) }) {
            navigator().push(other);
            page().settle();
            for (auto* tab : tabs())
                EXPECT_EQ(tab->attribute("class"), "notebook-tab ");
            // The active notebook's own tab leads back too.
            page().page().click(*tabs()[1]);
            page().settle();
            // A default Route stands for the notebook page. Each pass ends there, so the next one
            // starts from the same place.
            EXPECT_EQ(navigator().peek(), Route());
            EXPECT_EQ(tabs()[1]->attribute("class"), "notebook-tab is-active");
        }
    }

    TEST_F(NotebookTabs, TheCloseButtonRecordsTheFileClosedThenClosesTheNotebook)
    {
        auto const file = work() / "a.vela";
        mount_strip({ notebook_at(file), notebook_at(work() / "b.vela") });
        page().page().click(status_of(*tabs()[0]));
        // Waiting for the close is sufficient for the activity too, because it is recorded first;
        // the next line can read it without polling.
        ASSERT_TRUE(run_until([&] { return workspace().notebooks().size() == 1; }));
        EXPECT_EQ(file_activities(), std::vector<std::string> { file.string() + " Closed" });
        EXPECT_EQ(workspace().active_notebook().file_path, work() / "b.vela");
        EXPECT_EQ(tabs().size(), 1U);

        // The last notebook is reset in place.
        page().page().click(status_of(*tabs()[0]));
        // The number of notebooks stays at 1 when the last one is closed, so the vanished file
        // path is the sign to wait for.
        ASSERT_TRUE(run_until([&] { return !workspace().active_notebook().file_path; }));
        EXPECT_EQ(workspace().notebooks().size(), 1U);
        EXPECT_TRUE(workspace().active_notebook().cell_order().empty());
    }

    TEST_F(NotebookTabs, AFailedActivityIsLoggedAndTheNotebookStillCloses)
    {
        // The tab to close needs a file, since without one there is no activity to record and
        // nothing would fail.
        mount_strip({ notebook_at(work() / "a.vela"), notebook_at(std::nullopt) });
        // The trigger makes SQLite abort inserts into the activity table only, so the failure is
        // confined to recording. It is installed after mounting.
        m_services.database.execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON activity BEGIN SELECT RAISE(ABORT, 'activity refused'); END;");
        page().page().click(status_of(*tabs()[0]));
        ASSERT_TRUE(run_until([&] { return workspace().notebooks().size() == 1; }));
        auto const errors = errors_of(tab_target);
        // Fatal so that front() isn't called on an empty list. The two checks after it want both
        // the strip's own prefix and the database's reason in the message.
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_TRUE(errors.front().starts_with("fail to record an activity: ")) << errors.front();
        EXPECT_NE(errors.front().find("activity refused"), std::string::npos) << errors.front();
    }

    TEST_F(NotebookTabs, ACloseThatArrivesAfterTheStripChangedLeavesOtherNotebooksAlone)
    {
        auto const a = work() / "a.vela";
        auto const b = work() / "b.vela";
        auto const c = work() / "c.vela";

        // The notebook before the tab closes while its activity is written: the position now holds another notebook.
        mount_strip({ notebook_at(a), notebook_at(b), notebook_at(c) });
        page().page().click(status_of(*tabs()[1]));
        // Runs straight after the click, before the close has applied. Closing a moves b from
        // position 1 to 0 and c to 1, so a close that trusted its old position would remove c. The
        // late close is expected to be dropped, leaving b open as well.
        contexts().workspace.update([&](Workspace& value) { value.close_notebook(0, host().evaluations()); });
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 1; }));
        // Since the expected outcome is no change, there is nothing in the workspace to poll for.
        // The activity marks that the close is past its first step, and settling lets the rest run
        // before the checks.
        page().settle();
        ASSERT_EQ(workspace().notebooks().size(), 2U);
        EXPECT_EQ(workspace().notebooks()[0].file_path, b);
        EXPECT_EQ(workspace().notebooks()[1].file_path, c);

        // The notebook gains unsaved changes before the close applies: it stays open.
        mount_strip({ notebook_at(a), notebook_at(b) });
        page().page().click(status_of(*tabs()[0]));
        // With one cell and no flags the notebook was closable when clicked; Modified makes it
        // unclosable. Closability must therefore be checked again when the close applies, or the
        // unsaved changes would be lost.
        contexts().workspace.update([](Workspace& value) { value.notebook_at(0)->set(NotebookFlag::Modified); });
        // The expected count is 2 because the record from the first half of the test is still in
        // the database.
        ASSERT_TRUE(run_until([&] { return file_activities().size() == 2; }));
        page().settle();
        EXPECT_EQ(workspace().notebooks().size(), 2U);
    }

    TEST_F(NotebookTabs, AMountedTabMarksTheNotebookOfATasksFile)
    {
        auto const tasked = work() / "task.vela";
        auto const deleted = work() / "deleted.vela";
        auto const backslashed = work() / "a\\b.vela";
        // Tasks are stored before mounting because a tab looks for its task when it mounts.
        // Suspended and Active tasks mark the notebook, a Deleted one doesn't, and the backslash
        // path must match without being rewritten.
        insert_task(tasked, "Suspended");
        insert_task(deleted, "Deleted");
        insert_task(backslashed, "Active");
        mount_strip({ notebook_at(tasked), notebook_at(deleted), notebook_at(backslashed), notebook_at(std::nullopt) });
        // Waits for both positive results first; checking the unmarked notebooks right after
        // mounting would pass before any lookup had finished.
        ASSERT_TRUE(run_until([&] {
            return workspace().notebooks()[0].has(NotebookFlag::Task)
                && workspace().notebooks()[2].has(NotebookFlag::Task);
        }));
        EXPECT_FALSE(workspace().notebooks()[1].has(NotebookFlag::Task));
        EXPECT_FALSE(workspace().notebooks()[3].has(NotebookFlag::Task));
        // The mark also reaches the drawing: this file lies directly in the working folder, so the
        // flag turns its icon into the one for a task file.
        EXPECT_EQ(shape_name_in(*tabs()[0]->children.at(0)->children.at(0)), "folder-kanban");
    }

} // namespace
} // namespace vela_engine::view::layout::tab
