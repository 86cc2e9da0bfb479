/*
 * Renders the active notebook view into a fake page and checks both the markup and the notebook
 * data behind it. Each test fills a workspace through `NotebookFixture` before the page is built,
 * then may send clicks, keys or hover events to the page. Events change the workspace held in the
 * host's contexts, and a settle lets the page catch up before nodes or data are read. Selectors
 * search the whole page, so the number of cells and the presence of the new-input area decide what
 * a query finds.
 */
#include "vela_engine/view/notebook/active_notebook.hpp"

#include "support/layout_host.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::notebook {
namespace {

    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // The active notebook view over a workspace that `prepare` fills.
    struct NotebookFixture {
        // The seed callback captures `prepare` by reference, so it has to run before this
        // constructor returns. Without a `prepare` the workspace stays as the host seeds it, which
        // gives the tests their empty notebook.
        explicit NotebookFixture(std::function<void(Workspace&)> prepare = {})
        {
            host.emplace(component(ActiveNotebook), [&](layout::LayoutSeed& seed) {
                if (prepare)
                    prepare(seed.workspace);
            });
        }

        std::string html() { return host->page().render_to_html(); }
        reactive::FakeNode* query(std::string_view selector) { return host->page().query(selector); }
        std::vector<reactive::FakeNode*> query_all(std::string_view selector)
        {
            return host->page().page().query_all(selector);
        }
        Notebook const& notebook() { return host->contexts().workspace.peek().active_notebook(); }
        void settle() { host->page().settle(); }

        std::optional<LayoutHost> host;
    };

    // Adds a cell under a fresh id and returns the id, which a caller needs to attach an output.
    // `flags` replaces the cell's whole flag value, so a caller wanting two flags has to combine
    // them first, as the locked-cell test does.
    CellId add_cell(Notebook& notebook, CellType type, std::string source, std::uint8_t flags = 0)
    {
        auto cell = CellInput::from_kind(type, std::move(source));
        cell.flags = flags;
        auto const id = CellId::now_v7();
        notebook.add_cell(id, std::move(cell));
        return id;
    }

    // What the input row and the output row of the first cell item hold.
    struct ItemRows {
        bool input_block;
        bool output_in_input_row;
        bool output_row;

        bool operator==(ItemRows const&) const = default;
    };

    // A non-null query counts as present. The queries are not tied to an item, so the result
    // describes one cell only if the page holds one cell and no new-input area.
    ItemRows item_rows(NotebookFixture& fixture)
    {
        return { fixture.query("div.input-container div.input-block") != nullptr,
            fixture.query("div.input-container div.output-block") != nullptr,
            fixture.query("div.output-container") != nullptr };
    }

    // An unfolded cell fills both rows, its source above its output. A folded one keeps a single
    // row, the input row, and its kind decides what sits there: folded Markdown gives { false,
    // true, false }, the output in the input row, while folded SQL gives { true, false, false }.
    // For schema cells the `schema` value inside the source decides, so rss and http differ
    // although their type is the same.
    TEST(ActiveNotebook, LaysOutFoldedCellsByKind)
    {
        auto const folded = static_cast<std::uint8_t>(CellFlag::Folded);
        struct Case {
            std::string_view name;
            CellType type;
            std::string source;
            std::uint8_t flags;
            ItemRows rows;
        };
        Case const cases[] = {
            { "unfolded SQL", CellType::Sql, "select 1", 0, { true, false, true } },
            { "folded Markdown shows its output", CellType::Markdown, "# Title", folded, { false, true, false } },
            { "folded SQL shows its source", CellType::Sql, "select 1", folded, { true, false, false } },
            { "folded rss schema shows its output", CellType::Schema, "schema = \"rss\"\nurl = \"x\"", folded,
                { false, true, false } },
            { "folded http schema shows its source", CellType::Schema, "schema = \"http\"\nurl = \"x\"", folded,
                { true, false, false } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            NotebookFixture fixture([&](Workspace& workspace) {
                auto& notebook = workspace.active_notebook();
                auto const id = add_cell(notebook, c.type, c.source, c.flags);
                // Every cell has an output, so that a block in its place shows something.
                vela_notebook::cell::Output output;
                output.data = vela_notebook::value::Value("<p>shown</p>");
                notebook.set_output(id, std::move(output));
                // Read-only, so that the new-input area's own input block stays out of the picture.
                notebook.set(NotebookFlag::ReadOnly);
            });
            EXPECT_EQ(item_rows(fixture), c.rows) << fixture.html();
            ASSERT_NE(fixture.query("div.cell-container div.dropdown"), nullptr); // the action strip
        }
    }

    TEST(ActiveNotebook, TheCellBlockClassFollowsTheMultiColumnFlag)
    {
        for (bool const multi_column : { false, true }) {
            NotebookFixture fixture([&](Workspace& workspace) {
                auto& notebook = workspace.active_notebook();
                add_cell(notebook, CellType::Raw, "a");
                add_cell(notebook, CellType::Raw, "b");
                if (multi_column)
                    notebook.set(NotebookFlag::MultiColumn);
            });
            std::vector<std::string> classes;
            for (auto* item : fixture.query_all("div.cell-container")) {
                auto* block = item->children.empty() ? nullptr : item->children.front();
                // A container's first child alone is looked at, and it counts only when it has a
                // class that starts with `cell-block`; a container without children is skipped.
                if (block && block->attribute("class") && block->attribute("class")->starts_with("cell-block"))
                    classes.push_back(*block->attribute("class"));
            }
            // Two cell items and the new-input area, whose block never takes the flag.
            auto const expected = multi_column ? std::string("cell-block is-flex") : std::string("cell-block ");
            // The strings are compared exactly. With the flag off a cell's class ends in a space,
            // `cell-block `, and the new-input area's has none, so the order of the entries is
            // checked even then.
            EXPECT_EQ(classes, (std::vector<std::string> { expected, expected, "cell-block" }));
        }
    }

    TEST(ActiveNotebook, AReadOnlyNotebookHasNoNewInputAreaAndNothingEditable)
    {
        NotebookFixture empty_editable;
        EXPECT_EQ(empty_editable.query_all("div.cell-container").size(), 1u);
        EXPECT_NE(empty_editable.query("textarea"), nullptr);

        NotebookFixture empty_read_only(
            [](Workspace& workspace) { workspace.active_notebook().set(NotebookFlag::ReadOnly); });
        EXPECT_EQ(empty_read_only.html(), R"(<div class="notebook-cells"></div>)") << "no cell and no new-input area";

        NotebookFixture read_only([](Workspace& workspace) {
            auto& notebook = workspace.active_notebook();
            add_cell(notebook, CellType::Sql, "select 1");
            notebook.set(NotebookFlag::ReadOnly);
        });
        EXPECT_EQ(read_only.query("textarea"), nullptr);
        // The source is still shown; the missing `title` is the sign that the block is not
        // editable, since an editable block carries a hint to double-click there.
        auto* block = read_only.query("div.input-block");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->attribute("title"), std::nullopt);
        // Not editable: the strip offers no insert or delete.
        EXPECT_EQ(read_only.host->page().page().find_by_text("Delete"), nullptr);
    }

    TEST(ActiveNotebook, ALockedCellShowsItsOutputNotTheOutputEditor)
    {
        NotebookFixture fixture([](Workspace& workspace) {
            auto& notebook = workspace.active_notebook();
            // The two flags pull in opposite directions: `EditingOutput` asks for the editor and
            // `Locked` has to win over it.
            auto const id = add_cell(notebook, CellType::Chat, "hi",
                static_cast<std::uint8_t>(CellFlag::Locked) | static_cast<std::uint8_t>(CellFlag::EditingOutput));
            vela_notebook::cell::Output output;
            output.data = vela_notebook::value::Value("<p>answer</p>");
            notebook.set_output(id, std::move(output));
        });
        // The selector stays inside the output row because this notebook is editable, so the
        // new-input area has a text area of its own.
        EXPECT_EQ(fixture.query("div.output-container textarea"), nullptr);
        EXPECT_NE(fixture.html().find("<p>answer</p>"), std::string::npos);
        EXPECT_EQ(fixture.query("div.input-block")->attribute("title"), std::nullopt);
    }

    TEST(ActiveNotebook, OnlyCellsOfHistoryKindsOfferTheHistory)
    {
        for (auto const type : { CellType::Chat, CellType::Raw }) {
            NotebookFixture fixture([&](Workspace& workspace) { add_cell(workspace.active_notebook(), type, "x"); });
            // The menu is opened by hovering over the strip's dropdown, and the page has to settle
            // before its entries are searched.
            fixture.host->page().page().mouse_enter(*fixture.query("div.cell-action div.dropdown"));
            fixture.settle();
            EXPECT_EQ(fixture.host->page().page().find_by_text("Execution history") != nullptr, type == CellType::Chat);
        }
    }

    TEST(ActiveNotebook, ANewInputRunAppendsExactlyOneCell)
    {
        NotebookFixture fixture(
            [](Workspace& workspace) { add_cell(workspace.active_notebook(), CellType::Raw, "first"); });
        // The new-input area comes after the cells, so its text area is the last one on the page.
        auto* textarea = fixture.query_all("textarea").back();

        // Running an empty area adds nothing.
        fixture.host->page().page().key_down(*textarea, "Enter", reactive::Modifiers { .shift = true });
        fixture.settle();
        EXPECT_EQ(fixture.notebook().cell_order().size(), 1u);

        fixture.host->page().page().type_text(*textarea, "{\"a\": 1}");
        fixture.settle();
        // The typed text is a draft: it does not mark the notebook as modified before it is run.
        EXPECT_FALSE(fixture.notebook().has(NotebookFlag::Modified));
        fixture.host->page().page().key_down(
            *fixture.query_all("textarea").back(), "Enter", reactive::Modifiers { .shift = true });
        fixture.settle();
        auto const& notebook = fixture.notebook();
        ASSERT_EQ(notebook.cell_order().size(), 2u);
        auto const added = notebook.cell_order().back();
        EXPECT_EQ(notebook.cells().at(added).input.source(), "{\"a\": 1}");
        EXPECT_EQ(notebook.outputs().count(added), 1u); // and it ran
        // The draft is cleared both in the notebook and in the text area, so the next run starts
        // from an empty input.
        EXPECT_EQ(notebook.input_text, "");
        EXPECT_EQ(fixture.query_all("textarea").back()->value(), "");
        EXPECT_EQ(fixture.query_all("div.cell-container").size(), 3u);
    }

    TEST(ActiveNotebook, TheChosenTypeStaysForTheNextCellsAndTheLabelStaysAuto)
    {
        NotebookFixture fixture;
        fixture.host->page().page().click(*fixture.query("div.editor-status-type button"));
        fixture.settle();
        auto* raw = fixture.host->page().page().find_by_text("Raw");
        ASSERT_NE(raw, nullptr);
        fixture.host->page().page().click(*raw);
        fixture.settle();
        // The choice is kept on the notebook as its default type and, like a draft, does not count
        // as a modification.
        EXPECT_EQ(fixture.notebook().default_cell_type, CellType::Raw);
        EXPECT_FALSE(fixture.notebook().has(NotebookFlag::Modified));
        EXPECT_EQ(fixture.query("div.input-label")->attribute("title"), "Run this Auto cell");

        // Two rounds, because the second shows that the choice outlives a run. Both texts look
        // like Markdown headings, so the raw kind checked below comes from the choice and not from
        // the text.
        for (auto const* text : { "# one", "# two" }) {
            auto* textarea = fixture.query_all("textarea").back();
            fixture.host->page().page().type_text(*textarea, text);
            fixture.settle();
            fixture.host->page().page().key_down(*textarea, "Enter", reactive::Modifiers { .shift = true });
            fixture.settle();
        }
        auto const& notebook = fixture.notebook();
        ASSERT_EQ(notebook.cell_order().size(), 2u);
        for (auto const& id : notebook.cell_order())
            EXPECT_EQ(notebook.cells().at(id).input.kind(), vela_notebook::cell::InputKind::Raw);
    }

    TEST(ActiveNotebook, RunsTheAuxiliaryCellOfASharedIdAndInsertsIntoTheActiveNotebook)
    {
        CellId shared = CellId::now_v7();
        NotebookFixture fixture([&](Workspace& workspace) {
            // The same id goes into both notebooks, so the id alone does not tell which copy a
            // click means.
            for (auto* notebook : { &workspace.active_notebook(), &workspace.auxiliary })
                notebook->add_cell(shared, CellInput::from_kind(CellType::Value, "1"));
            workspace.panel_open = true;
        });
        // Running goes to the auxiliary copy and leaves the active notebook's copy without an
        // output.
        fixture.host->page().page().click(*fixture.query("div.input-label"));
        fixture.settle();
        auto const& workspace = fixture.host->contexts().workspace.peek();
        EXPECT_EQ(workspace.auxiliary.outputs().count(shared), 1u);
        EXPECT_EQ(workspace.active_notebook().outputs().count(shared), 0u);

        fixture.host->page().page().mouse_enter(*fixture.query("div.cell-action div.dropdown"));
        fixture.settle();
        auto* insert_after = fixture.host->page().page().find_by_text("Insert below");
        ASSERT_NE(insert_after, nullptr);
        fixture.host->page().page().click(*insert_after);
        fixture.settle();
        // Inserting goes the other way: the active notebook grows from one cell to two and the
        // auxiliary one keeps its single cell. The workspace is read again here because the click
        // has changed it.
        EXPECT_EQ(fixture.host->contexts().workspace.peek().active_notebook().cell_order().size(), 2u);
        EXPECT_EQ(fixture.host->contexts().workspace.peek().auxiliary.cell_order().size(), 1u);
    }

} // namespace
} // namespace vela_engine::view::notebook
