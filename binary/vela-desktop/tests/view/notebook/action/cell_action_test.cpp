/*
 * Tests a cell's action bar: its menu, duration, colours and fold controls, and what its entries
 * do to the workspace. The first test calls the duration functions directly; the others mount the
 * component in a LayoutHost, with props from action_props and often a workspace from
 * markdown_cells. They then send pointer, click or key events, settle the page, and read either
 * the rendered page or the host's contexts. The props and the seeded workspace are set separately,
 * so a test has to give both the state it relies on.
 */
#include "vela_engine/view/notebook/action/cell_action.hpp"

#include "support/layout_host.hpp"
#include "support/menu_entries.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace vela_engine::view::notebook::action {
namespace {

    using namespace std::chrono_literals;
    using platform::webview::MessageAnswer;
    using platform::webview::MessageButtons;
    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::menu_entries;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::notebook::action::CellAction;
    using vela_engine::view::notebook::action::CellActionProps;
    using vela_engine::view::notebook::action::CellInsert;
    using vela_engine::view::notebook::action::execution_seconds;
    using vela_engine::view::notebook::action::execution_time_class;
    using vela_engine::view::notebook::action::execution_time_text;
    using vela_notebook::cell::CellType;
    using vela_notebook::cell::Output;
    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // Each value is a single bit, so states combine with "|": a completed cell waiting in a run is
    // 16 | 8 = 24.
    constexpr std::uint8_t completed = 16;
    constexpr std::uint8_t queued = 8;
    constexpr std::uint8_t folded = 1;
    constexpr std::uint8_t locked = 2;

    TEST(ExecutionTime, TextAndColourFollowTheCompletedOutput)
    {
        struct Case {
            std::string_view name;
            std::optional<Output> output;
            std::uint8_t cell_flags;
            std::string_view text;
            std::string_view colour;
        };
        auto const output = [](std::chrono::nanoseconds time, bool done) {
            Output made;
            made.execution_time = time;
            made.completed = done;
            return made;
        };
        // The cases sit on and around the limits. Exactly 1 s still reads in milliseconds while
        // 2.5 s reads in seconds; 3 s keeps the lightest grey and 30 s the middle one. A cell that
        // is queued or lacks the completed flag gets the info colour whatever its time.
        Case const cases[] = {
            { "no output, completed cell", std::nullopt, completed, "0.000 ms", "has-text-grey-light" },
            { "no output, running cell", std::nullopt, 0, "0.000 ms", "has-text-info" },
            { "2.5 s", output(2500ms, true), completed, "2.500 s", "has-text-grey-light" },
            { "2.5 s, queued", output(2500ms, true), completed | queued, "2.500 s", "has-text-info" },
            { "exactly 1 s", output(1s, true), completed, "1000.000 ms", "has-text-grey-light" },
            { "exactly 3 s", output(3s, true), completed, "3.000 s", "has-text-grey-light" },
            { "3.5 s", output(3500ms, true), completed, "3.500 s", "has-text-grey" },
            { "exactly 30 s", output(30s, true), completed, "30.000 s", "has-text-grey" },
            { "45 s", output(45s, true), completed, "45.000 s", "has-text-grey-dark" },
            { "45 s, not yet completed: time 0", output(45s, false), 0, "0.000 ms", "has-text-info" },
            { "12 ms", output(12ms, true), completed, "12.000 ms", "has-text-grey-light" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // A case without an output passes a null pointer, which must count as a time of 0.
            auto const seconds = execution_seconds(c.output ? &*c.output : nullptr);
            EXPECT_EQ(execution_time_text(seconds), c.text);
            EXPECT_EQ(execution_time_class(seconds, c.cell_flags), c.colour);
        }
    }

    // Opens the menu as the pointer does: its entries exist only while it is open.
    void open_menu(LayoutHost& host)
    {
        host.page().page().mouse_enter(*host.page().query("div.dropdown"));
        host.page().settle();
    }

    // Opens the menu and clicks the entry that reads `entry`.
    void choose(LayoutHost& host, std::string_view entry)
    {
        open_menu(host);
        // The entry can be found only after open_menu, since a closed menu has no entries in the
        // page.
        auto* item = host.page().page().find_by_text(entry);
        // A failed ASSERT returns from this helper alone; the calling test goes on to its own
        // checks, so the page is printed here to show what the menu held.
        ASSERT_NE(item, nullptr) << host.page().render_to_html();
        host.page().page().click(*item);
        host.page().settle();
    }

    // `index` counts from 0, so the last cell has `index` equal to `count` - 1. Fields not set
    // here, such as `on_insert`, keep their defaults, and a test that needs another cell type
    // changes the result.
    CellActionProps action_props(
        CellId id, std::size_t index, std::size_t count, std::uint8_t flags, bool has_history, bool editable)
    {
        CellActionProps props;
        props.cell_id = id;
        props.index = index;
        props.cell_count = count;
        props.flags = flags;
        props.cell_type = CellType::Markdown;
        props.has_history = has_history;
        props.editable = editable;
        return props;
    }

    TEST(CellAction, EntriesFollowTheHistoryTheLockThePositionAndEditing)
    {
        struct Case {
            std::string_view name;
            CellActionProps props;
            std::vector<std::string> entries;
        };
        auto const id = CellId::now_v7();
        // History adds the first entry, and the lock removes the run entries and turns "Lock" into
        // "Unlock". "Run from the first cell" needs a cell above and "Run to the last cell" one
        // below, so a lone cell has neither. Inserting and deleting need an editable cell.
        Case const cases[] = {
            { "middle cell, history, editable", action_props(id, 1, 3, 0, true, true),
                { "Execution history", "---", "Lock", "Run", "Run from the first cell", "Run to the last cell", "---",
                    "Insert above", "Insert below", "---", "Delete" } },
            { "first cell", action_props(id, 0, 3, 0, false, false), { "Lock", "Run", "Run to the last cell" } },
            { "last cell", action_props(id, 2, 3, 0, false, false), { "Lock", "Run", "Run from the first cell" } },
            { "only cell", action_props(id, 0, 1, 0, false, false), { "Lock", "Run" } },
            { "locked, editable", action_props(id, 1, 3, locked, false, true),
                { "Unlock", "---", "Insert above", "Insert below", "---", "Delete" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // The host gets no seeded workspace, so the props alone tell one case from the next.
            LayoutHost host(component(CellAction, c.props));
            open_menu(host);
            auto* content = host.page().query("div.dropdown-content");
            ASSERT_NE(content, nullptr) << host.page().render_to_html();
            // Whole lists are compared, so the order of the entries and the place of each "---"
            // separator count too.
            EXPECT_EQ(menu_entries(*content), c.entries);
        }
    }

    // A workspace whose active notebook holds `count` unmodified Markdown cells "# 0", "# 1", ...; their ids in `ids`.
    Workspace markdown_cells(std::vector<CellId>& ids, std::size_t count, std::uint8_t flags = 0)
    {
        // The ids are added to `ids` in cell order, so callers pass an empty vector and can then
        // use ids[n] for the cell "# n".
        Workspace workspace;
        auto& notebook = workspace.active_notebook();
        for (std::size_t index = 0; index < count; ++index) {
            auto const id = notebook.append_cell(vela_notebook::cell::Cell {
                vela_notebook::cell::MarkdownInput { "# " + std::to_string(index), {} }, flags });
            ids.push_back(id);
        }
        // Cleared last, after the cells are added, so a Modified flag seen later on this notebook
        // comes from what the test did.
        notebook.clear(NotebookFlag::Modified);
        return workspace;
    }

    TEST(CellAction, TheMenuOpensUnderThePointerAndAnEntryClosesIt)
    {
        std::vector<CellId> ids;
        auto const seeded = markdown_cells(ids, 1);
        LayoutHost host(component(CellAction, action_props(ids[0], 0, 1, 0, false, true)),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        auto& page = host.page();
        auto* trigger = page.query("div.cell-dropdown");
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(trigger->attribute("class"), "dropdown-trigger cell-dropdown");
        EXPECT_EQ(trigger->attribute("title"), "Cell actions");
        // The class text is compared exactly, blanks included: the closed menu has four spaces
        // where the open one has "is-active" after the first.
        EXPECT_EQ(page.query("div.dropdown")->attribute("class"), "dropdown    is-right");

        page.page().mouse_enter(*page.query("div.dropdown"));
        page.settle();
        EXPECT_EQ(page.query("div.dropdown")->attribute("class"), "dropdown is-active   is-right");
        page.page().mouse_leave(*page.query("div.dropdown"));
        page.settle();
        EXPECT_EQ(page.query("div.dropdown")->attribute("class"), "dropdown    is-right");

        page.page().mouse_enter(*page.query("div.dropdown"));
        page.settle();
        // The pointer never leaves the menu here, so it is the click on the entry that closes it.
        page.page().click(*page.page().find_by_text("Lock"));
        page.settle();
        EXPECT_EQ(page.query("div.dropdown")->attribute("class"), "dropdown    is-right");
        // The seeded cell had no flags, so the result is the lock bit alone.
        EXPECT_EQ(host.contexts().workspace.peek().active_notebook().cells().at(ids[0]).flags, locked);
    }

    TEST(CellAction, AClosedMenuIsItsTriggerAloneAndTheKeyboardOpensAndClosesIt)
    {
        std::vector<CellId> ids;
        auto const seeded = markdown_cells(ids, 3);
        LayoutHost host(component(CellAction, action_props(ids[1], 1, 3, 0, true, true)),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        auto& page = host.page();
        // Counts afresh at each call, since the entries come and go with the menu.
        auto const entry_count = [&] { return page.page().query_all("div.cell-action .dropdown-item").size(); };
        auto* trigger = page.query("div.cell-dropdown");
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(entry_count(), 0U);
        EXPECT_EQ(page.page().query_all("div.cell-action svg").size(), 2U); // the dots and the caret
        EXPECT_EQ(trigger->attribute("tabindex"), "0");
        EXPECT_EQ(trigger->attribute("aria-expanded"), "false");

        // Enter on the focused trigger reaches it as a click (the page's menu script), which opens the menu.
        page.page().click(*trigger);
        page.settle();
        // Execution history, Lock, three run entries, two inserts and Delete make 8: the middle
        // cell of three has neighbours on both sides, and the separators are not counted.
        EXPECT_EQ(entry_count(), 8U);
        EXPECT_EQ(page.query("div.cell-dropdown")->attribute("aria-expanded"), "true");
        for (auto* entry : page.page().query_all("div.cell-action .dropdown-item"))
            EXPECT_EQ(entry->attribute("tabindex"), "0");
        // Another key must leave the menu open, which shows that Escape closes it and not just any
        // key press. Both are sent to an entry, not to the trigger.
        page.page().key_down(*page.page().find_by_text("Run"), "ArrowDown");
        page.settle();
        EXPECT_EQ(entry_count(), 8U);
        page.page().key_down(*page.page().find_by_text("Run"), "Escape");
        page.settle();
        EXPECT_EQ(entry_count(), 0U);
        EXPECT_EQ(page.query("div.dropdown")->attribute("class"), "dropdown    is-right");
    }

    TEST(CellAction, ColourAndDurationFollowTheOutputAndTheCaretTheFold)
    {
        struct Case {
            std::string_view name;
            // No value means the cell gets no output at all, which differs from an output with a
            // time of 0.
            std::optional<std::chrono::nanoseconds> time;
            std::uint8_t flags;
            std::string_view outer_class;
            // No value means the element must have no title attribute, not an empty one.
            std::optional<std::string> spacing_title;
            std::string_view toggle_title;
            // The output is still arriving.
            bool arriving;
        };
        // A queued cell counts as waiting only while no output is arriving: the same queued flag
        // gives "is-waiting" in the fourth case and not in the last. The duration title is absent
        // in all three running cases.
        Case const cases[] = {
            { "completed in 2.5 s", 2500ms, completed, "cell-action has-text-grey-light", "Last run: 2.500 s",
                "Fold the cell", false },
            { "completed, no output", std::nullopt, completed, "cell-action has-text-grey-light", "Last run: 0.000 ms",
                "Fold the cell", false },
            { "45 s, folded", 45s, completed | folded, "cell-action has-text-grey-dark", "Last run: 45.000 s",
                "Unfold the cell", false },
            // A cell waiting in a run is running and still; one whose output arrives is running alone.
            { "waiting in a run", std::nullopt, queued, "cell-action has-text-info is-running is-waiting", std::nullopt,
                "Fold the cell", false },
            { "its output arriving", 0ms, 0, "cell-action has-text-info is-running", std::nullopt, "Fold the cell",
                true },
            { "its output arriving in a run", 0ms, queued, "cell-action has-text-info is-running", std::nullopt,
                "Fold the cell", true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<CellId> ids;
            auto seeded = markdown_cells(ids, 1);
            // The output goes into the workspace while the flags of the case go into the props;
            // the seeded cell itself keeps flags of 0.
            if (c.time) {
                Output output;
                output.data = vela_notebook::value::Value("<h1>0</h1>");
                output.execution_time = *c.time;
                // An arriving output is one that is stored but not yet completed.
                output.completed = !c.arriving;
                seeded.active_notebook().set_output(ids[0], output);
            }
            LayoutHost host(component(CellAction, action_props(ids[0], 0, 1, c.flags, false, true)),
                [&](LayoutSeed& seed) { seed.workspace = seeded; });
            auto& page = host.page();
            EXPECT_EQ(page.query("div.cell-action")->attribute("class"), c.outer_class);
            EXPECT_EQ(page.query("div.cell-spacing")->attribute("title"), c.spacing_title);
            EXPECT_EQ(page.query("div.cell-toggle")->attribute("title"), c.toggle_title);
        }
    }

    TEST(CellAction, TheStripAndTheCaretFoldOnlyAnEditableCell)
    {
        // The same two clicks run on both kinds of cell: the editable one goes from 0 to folded
        // and back, the other stays at 0 throughout.
        for (bool const editable : { true, false }) {
            SCOPED_TRACE(editable);
            std::vector<CellId> ids;
            auto const seeded = markdown_cells(ids, 1);
            LayoutHost host(component(CellAction, action_props(ids[0], 0, 1, completed, false, editable)),
                [&](LayoutSeed& seed) { seed.workspace = seeded; });
            auto& page = host.page();
            // Kept across both clicks; each `peek()` below reads the workspace as it is at that
            // moment.
            auto const workspace = host.contexts().workspace;
            page.page().click(*page.query("div.cell-toggle"));
            page.settle();
            EXPECT_EQ(workspace.peek().active_notebook().cells().at(ids[0]).flags, editable ? folded : 0);
            // A click that is refused must not mark the notebook as changed either.
            EXPECT_EQ(workspace.peek().active_notebook().has(NotebookFlag::Modified), editable);
            page.page().click(*page.query("div.cell-spacing"));
            page.settle();
            // The props still carry no folded bit after the first click, so ending at 0 shows that
            // the second one flips the flag stored in the workspace.
            EXPECT_EQ(workspace.peek().active_notebook().cells().at(ids[0]).flags, 0);
        }
    }

    TEST(CellAction, RunEntriesRunTheCellTheCellsAboveOrTheCellsBelow)
    {
        struct Case {
            std::string_view entry;
            std::vector<bool> outputs; // which of the three cells have an output afterwards
        };
        // The menu belongs to the middle cell, which is part of both ranges: "from the first cell"
        // covers cells 0 and 1, "to the last cell" covers 1 and 2.
        Case const cases[] = {
            { "Run", { false, true, false } },
            { "Run from the first cell", { true, true, false } },
            { "Run to the last cell", { false, true, true } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.entry);
            std::vector<CellId> ids;
            // Completed cells run at once; a cell that never completed would only be marked pending.
            auto const seeded = markdown_cells(ids, 3, completed);
            // The completed flag is given twice, in the seeded cells above and in the props here,
            // so that the two agree.
            LayoutHost host(component(CellAction, action_props(ids[1], 1, 3, completed, false, true)),
                [&](LayoutSeed& seed) { seed.workspace = seeded; });
            choose(host, c.entry);
            // Read after the entry was chosen; markdown_cells sets no outputs, so any output found
            // here comes from the run.
            auto const& notebook = host.contexts().workspace.peek().active_notebook();
            for (std::size_t index = 0; index < ids.size(); ++index) {
                SCOPED_TRACE(index);
                EXPECT_EQ(notebook.outputs().contains(ids[index]), c.outputs[index]);
            }
        }
    }

    TEST(CellAction, InsertAsksTheParentAndHistoryShowsTheCell)
    {
        // Declared before the host because the handler writes to it by reference, so it outlives
        // the component that holds the handler.
        std::vector<CellInsert> inserts;
        auto props = action_props(CellId::now_v7(), 4, 9, 0, true, true);
        // Differs from the Markdown that action_props sets, so the inserts show that the new cell
        // takes its type from this one.
        props.cell_type = CellType::Sql;
        props.on_insert = reactive::Handler<CellInsert>([&](CellInsert insert) { inserts.push_back(insert); });
        LayoutHost host(component(CellAction, props));
        choose(host, "Insert above");
        choose(host, "Insert below");
        choose(host, "Execution history");
        // The menu belongs to the cell at 4: inserting above asks for position 4, which pushes the
        // cell down, and inserting below asks for 5.
        EXPECT_EQ(inserts, (std::vector<CellInsert> { { 4, CellType::Sql }, { 5, CellType::Sql } }));
        EXPECT_EQ(host.contexts().cell_history.peek().cell_id, props.cell_id);
    }

    TEST(CellAction, LockActsOnTheAuxiliaryNotebookWhileThePanelShowsIt)
    {
        std::vector<CellId> ids;
        auto seeded = markdown_cells(ids, 1);
        // Both notebooks now hold a cell with the same id, so the id alone cannot tell which copy
        // to lock; the open panel decides.
        seeded.auxiliary.add_cell(ids[0], seeded.active_notebook().cells().at(ids[0]));
        seeded.panel_open = true;
        LayoutHost host(component(CellAction, action_props(ids[0], 0, 1, 0, false, true)),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        choose(host, "Lock");
        auto const& workspace = host.contexts().workspace.peek();
        EXPECT_EQ(workspace.auxiliary.cells().at(ids[0]).flags, locked);
        EXPECT_TRUE(workspace.auxiliary.has(NotebookFlag::Modified));
        // The copy in the active notebook must stay as it was, flags and Modified mark alike.
        EXPECT_EQ(workspace.active_notebook().cells().at(ids[0]).flags, 0);
        EXPECT_FALSE(workspace.active_notebook().has(NotebookFlag::Modified));
    }

    TEST(DeleteCell, AsksFirstAndDeletesOnlyOnOk)
    {
        struct Case {
            MessageAnswer answer;
            bool deleted;
        };
        // Closing the box without choosing a button counts as a refusal, just like Cancel.
        Case const cases[] = {
            { MessageAnswer::Ok, true },
            { MessageAnswer::Cancel, false },
            { MessageAnswer::Closed, false },
        };
        for (auto const& c : cases) {
            // The cast lets the trace print the answer, as a scoped enumeration has no stream
            // output of its own.
            SCOPED_TRACE(static_cast<int>(c.answer));
            std::vector<CellId> ids;
            auto seeded = markdown_cells(ids, 2);
            // Gives the cell an output, so the checks below can tell that deleting the cell
            // removes it as well.
            seeded.active_notebook().set_output(ids[1], Output {});
            LayoutHost host(component(CellAction, action_props(ids[1], 1, 2, 0, false, true)),
                [&](LayoutSeed& seed) { seed.workspace = seeded; });
            choose(host, "Delete");
            // Nothing changes until the answer.
            EXPECT_EQ(host.contexts().workspace.peek().active_notebook(), seeded.active_notebook());
            auto const open = host.services().open_messages();
            // An ASSERT, because the lines below read open[0] and would go out of range if no box
            // were open.
            ASSERT_EQ(open.size(), 1U);
            EXPECT_EQ(open[0].title, "Delete the cell");
            EXPECT_EQ(open[0].text, "Delete this cell and its output?");
            EXPECT_EQ(open[0].kind, platform::webview::MessageKind::Warning);
            EXPECT_EQ(open[0].buttons, MessageButtons::OkCancel);
            ASSERT_TRUE(host.services().answer_message(c.answer));
            host.page().settle();
            auto const& notebook = host.contexts().workspace.peek().active_notebook();
            if (c.deleted) {
                // The cell has to go from the order, the cells and the outputs; left in one of
                // them, its id would refer to a cell that no longer exists.
                EXPECT_EQ(notebook.cell_order(), std::vector<CellId> { ids[0] });
                EXPECT_FALSE(notebook.cells().contains(ids[1]));
                EXPECT_FALSE(notebook.outputs().contains(ids[1]));
                EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
            } else {
                // The whole notebook is compared, so a refused deletion may not leave any
                // difference behind.
                EXPECT_EQ(notebook, seeded.active_notebook());
            }
        }
    }

    TEST(DeleteCell, TheNotebookIsTheOneThatHoldsTheCellWhenTheUserAnswers)
    {
        std::vector<CellId> ids;
        auto seeded = markdown_cells(ids, 1);
        // One cell under the same id in each notebook, with the panel still closed, so at the time
        // of the click the active notebook is the one on show.
        seeded.auxiliary.add_cell(ids[0], seeded.active_notebook().cells().at(ids[0]));
        LayoutHost host(component(CellAction, action_props(ids[0], 0, 1, 0, false, true)),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        choose(host, "Delete");
        // The panel opens while the box is up: the answer deletes the panel's copy, and the last cell may go.
        host.contexts().workspace.update([](Workspace& open) { open.panel_open = true; });
        // The answer comes after the panel has opened. Had the notebook been picked when "Delete"
        // was clicked, the active notebook would lose its cell instead.
        ASSERT_TRUE(host.services().answer_message(MessageAnswer::Ok));
        host.page().settle();
        auto const& workspace = host.contexts().workspace.peek();
        EXPECT_TRUE(workspace.auxiliary.cell_order().empty());
        EXPECT_TRUE(workspace.auxiliary.cells().empty());
        // The active notebook still has its one cell, so just the panel's copy was deleted.
        EXPECT_EQ(workspace.active_notebook().cell_order(), ids);
    }

} // namespace
} // namespace vela_engine::view::notebook::action
