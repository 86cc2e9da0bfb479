/*
 * Clicks the menu entries for a text file and checks what they leave behind. The agent actions
 * must open a new notebook holding the file and a chat about it; the Typst exports must write a
 * file beside the source and change the tree id, which makes the trees list again. Results are
 * read right after the click helper has settled the page.
 */
#include "vela_engine/view/explorer/local/text_processing.hpp"

#include "view/explorer/explorer_host.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <fstream>
#include <string>

namespace vela_engine::view::explorer::local {
namespace {

    using vela_engine::testing::explorer_views::error_messages;
    using vela_engine::testing::explorer_views::ExplorerHost;
    using vela_engine::testing::explorer_views::find_entry;
    using vela_notebook::cell::InputKind;

    // The entries sit in a menu's content in the file menu; here a plain container holds them.
    ExplorerHost text_entries(std::filesystem::path const& path)
    {
        return ExplorerHost(Element("div")
                                .attribute("class", "dropdown-content")
                                .child(component(&TextProcessing, TextProcessingProps { .path = path }))
                                .build());
    }

    void click(ExplorerHost& host, std::string_view label)
    {
        auto* entry = find_entry(host.page(), ".dropdown-item", label);
        // When the entry is missing, only this helper returns, and the test goes on to its own
        // checks.
        ASSERT_NE(entry, nullptr) << label;
        host.page().page().click(*entry);
        host.page().settle();
    }

    TEST(TextProcessing, AgentActionsOpenANewNotebookWithTheFileCellThenTheChatCell)
    {
        for (std::string_view const label : { "Translate the text", "Generate slides" }) {
            SCOPED_TRACE(label);
            // A fresh host for each label, so the notebook count starts from one both times.
            auto host = text_entries("/work/notes/a.md");
            // The active notebook is empty: a new one opens all the same.
            click(host, label);
            // A copy of the workspace, so the references taken below stay valid as long as it
            // lives.
            auto const workspace = host.workspace().peek();
            ASSERT_EQ(workspace.notebooks().size(), 2u);
            // Indexes start at zero: 0 is the empty notebook that was there, 1 the new one, which
            // must be active.
            EXPECT_EQ(workspace.active(), 1u);
            auto const& notebook = workspace.active_notebook();
            ASSERT_EQ(notebook.cell_order().size(), 2u);
            // Cells are looked up by the ids in `cell_order`, which alone gives their order in the
            // notebook.
            auto const& file = notebook.cells().at(notebook.cell_order()[0]).input;
            auto const& chat = notebook.cells().at(notebook.cell_order()[1]).input;
            EXPECT_EQ(file.kind(), InputKind::File);
            EXPECT_EQ(file.source(), "/work/notes/a.md");
            EXPECT_EQ(chat.kind(), InputKind::Chat);
            // The prompt's wording is left open; it must end with a blank line and the file's
            // path.
            EXPECT_TRUE(chat.source().ends_with("\n\n/work/notes/a.md")) << chat.source();
        }
    }

    struct TypstFile : ::testing::Test {
        test_support::TemporaryFolder temporary;
        // Only the path is set up here. A test writes its own content before it mounts the
        // entries.
        std::filesystem::path source = temporary.path() / "paper.typ";
    };

    TEST_F(TypstFile, ExportsBesideTheSourceAndRefreshesTheTrees)
    {
        std::ofstream(source) << "= Title\nSome text.\n";
        auto host = text_entries(source);
        auto const tree_id = host.host.contexts().folder_tree_id;
        auto before = tree_id.peek();
        struct Case {
            std::string_view label;
            std::string_view extension;
        };
        for (auto const& c : { Case { "Export as PDF", ".pdf" }, Case { "Export as SVG", ".svg" } }) {
            SCOPED_TRACE(c.label);
            click(host, c.label);
            // The extension is replaced on a copy, so `source` keeps naming paper.typ while
            // paper.pdf and then paper.svg are looked for.
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(source).replace_extension(c.extension)));
            EXPECT_NE(tree_id.peek(), before);
            // Moved forward so that the second export has to change the id again.
            before = tree_id.peek();
        }
    }

    TEST_F(TypstFile, AFailedExportWritesNothingAndIsLogged)
    {
        tarn_core::trace::CaptureSink sink;
        // The parenthesis is never closed, so the source does not compile and the export fails.
        std::ofstream(source) << "#let broken = (\n";
        auto host = text_entries(source);
        auto const tree_id = host.host.contexts().folder_tree_id;
        auto const before = tree_id.peek();
        click(host, "Export as PDF");
        EXPECT_FALSE(std::filesystem::exists(temporary.path() / "paper.pdf"));
        // Nothing was written, so there is nothing new to list and the id stays.
        EXPECT_EQ(tree_id.peek(), before);
        auto const errors = error_messages(sink, local_target);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().starts_with("fail to export a PDF file: ")) << errors.front();
    }

} // namespace
} // namespace vela_engine::view::explorer::local
