/*
 * Drives the auxiliary notebook of the side panel through its page: what it shows for an empty or
 * read-only notebook, how folded cells look, and where inserts and runs end up. Each test opens
 * the panel with a prepared workspace, acts on page elements, settles, and then reads the notebook
 * back. The workspace also has an active notebook, and two tests check that it is left as it was.
 */
#include <vela_engine/view/panel/auxiliary_notebook.hpp>

#include <vela_notebook/cell/input.hpp>

#include <gtest/gtest.h>
#include <view/panel/panel_test_support.hpp>

#include <string>
#include <vector>

namespace {

using vela_notebook::cell::CellFlag;
using vela_notebook::cell::CellInput;
using vela_notebook::cell::CellType;
using vela_notebook::notebook::CellId;
using vela_notebook::notebook::Notebook;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

// Appends a cell of `type` and `source` with `flags` to `notebook` and returns its id.
CellId add_cell(Notebook& notebook, CellType type, std::string source, std::uint8_t flags = 0)
{
    // Takes just the input from the built value; the flags come from the argument, and zero means
    // none are set.
    return notebook.append_cell(
        vela_notebook::cell::Cell { CellInput::from_kind(type, std::move(source)).input, flags });
}

class AuxiliaryNotebookView : public vela_engine::testing::PanelFixture {
protected:
    // The items of the auxiliary notebook: per cell container, whether its input slot shows the source (an input
    // block) and whether it has an output container.
    struct Item {
        bool input_block;
        bool output_container;
        bool operator==(Item const&) const = default;
    };
    // Reads the layout back from the page in display order, so a test can compare the whole list
    // at once. The new-input area is a cell container too and would add an item unless the
    // notebook is read-only.
    std::vector<Item> items()
    {
        std::vector<Item> found;
        for (auto* container : dom().query_all(".notebook-container .cell-container")) {
            // The parts of a cell hang under the first child of its container, so each container
            // must have one.
            auto* block = container->children.front();
            Item item { false, false };
            for (auto* part : block->children) {
                if (part->attribute("class") == "output-container")
                    item.output_container = true;
                if (part->attribute("class") != "input-container")
                    continue;
                // Matches by prefix because the block's class may be followed by others. One
                // matching slot is enough, and a later slot does not undo it.
                for (auto* slot : part->children)
                    item.input_block
                        = item.input_block || slot->attribute("class").value_or("").starts_with("input-block");
            }
            found.push_back(item);
        }
        return found;
    }
};

// The single container of an empty notebook is the new-input area with its text box; the read-only
// flag removes that as well.
TEST_F(AuxiliaryNotebookView, AnEmptyNotebookShowsOnlyTheNewInputUnlessViewOnly)
{
    open();
    EXPECT_EQ(dom().query_all(".notebook-container .cell-container").size(), 1U);
    EXPECT_NE(dom().query(".notebook-container textarea"), nullptr);

    open([](Workspace& workspace) { workspace.auxiliary.set(NotebookFlag::ReadOnly); });
    EXPECT_TRUE(dom().query_all(".notebook-container .cell-container").empty());
}

TEST_F(AuxiliaryNotebookView, FoldedDocumentsShowTheirOutputInPlaceOfTheSource)
{
    auto const folded = static_cast<std::uint8_t>(CellFlag::Folded);
    open([&](Workspace& workspace) {
        auto& notebook = workspace.auxiliary;
        add_cell(notebook, CellType::Markdown, "# Title", folded);
        add_cell(notebook, CellType::Chat, "a question", folded);
        add_cell(notebook, CellType::Schema, "schema = \"http\"", folded);
        add_cell(notebook, CellType::Schema, "schema = \"rss\"", folded);
        add_cell(notebook, CellType::Raw, "plain", 0);
        notebook.set(NotebookFlag::ReadOnly); // no new-input area in the list
    });
    // Folded Markdown and the folded rss schema show no source block, as their output takes its
    // slot. Folded Chat and the http schema keep their source and lose the output container. The
    // unfolded Raw cell has both.
    EXPECT_EQ(items(),
        (std::vector<Item> { { false, false }, { true, false }, { true, false }, { false, false }, { true, true } }));
}

TEST_F(AuxiliaryNotebookView, InsertsGoIntoTheAuxiliaryNotebook)
{
    open([](Workspace& workspace) {
        add_cell(workspace.auxiliary, CellType::Raw, "only");
        // A cell in the main notebook makes a misdirected insert visible: its count would go from
        // one to two.
        add_cell(workspace.active_notebook(), CellType::Raw, "main");
    });
    // The pointer has to enter the dropdown, and the page settle, before the menu entry is looked
    // up.
    dom().mouse_enter(*dom().query("div.cell-action div.dropdown"));
    page().settle();
    auto* entry = dom().find_by_text("Insert below");
    ASSERT_NE(entry, nullptr);
    dom().click(*entry);
    page().settle();
    EXPECT_EQ(auxiliary().cell_order().size(), 2U);
    EXPECT_EQ(workspace().peek().active_notebook().cell_order().size(), 1U);
    // The new cell comes second in the order, directly below the one whose menu was used.
    EXPECT_EQ(auxiliary().cells().at(auxiliary().cell_order()[1]).input.kind(), vela_notebook::cell::InputKind::Raw);
}

TEST_F(AuxiliaryNotebookView, RunningTheNewInputAddsACellRunsItAndEmptiesTheArea)
{
    // The default type is set to Raw so that the text is stored as typed and the type can be
    // checked again after the run.
    open([](Workspace& workspace) { workspace.auxiliary.default_cell_type = CellType::Raw; });
    auto* text = dom().query(".notebook-container textarea");
    ASSERT_NE(text, nullptr);
    dom().change(*text, "kept as raw text");
    page().settle();
    // The typed text must reach the notebook before the run, since it is the notebook's input that
    // becomes the cell.
    EXPECT_EQ(auxiliary().input_text, "kept as raw text");
    auto* run = dom().query(".notebook-container .input-label");
    ASSERT_NE(run, nullptr);
    dom().click(*run);
    page().settle();
    ASSERT_EQ(auxiliary().cell_order().size(), 1U);
    EXPECT_EQ(auxiliary().cells().at(auxiliary().cell_order()[0]).input.source(), "kept as raw text");
    EXPECT_EQ(auxiliary().outputs().size(), 1U);
    // The run empties the text but keeps the chosen type, so the next input starts with the same
    // one.
    EXPECT_EQ(auxiliary().input_text, "");
    EXPECT_EQ(auxiliary().default_cell_type, CellType::Raw);
    EXPECT_EQ(workspace().peek().active_notebook().cell_order().size(), 0U);
}

} // namespace
