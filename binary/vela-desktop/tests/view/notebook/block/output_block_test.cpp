/*
 * Renders one notebook cell's output in a fixture page and checks the HTML and the cell state that
 * come back. Each block test builds a BlockFixture, writes an output or flags through
 * change_notebook, then queries elements or searches the rendered HTML. Actions on the page, such
 * as opening the menu, changing the textarea or clicking Save, are followed by settle() before
 * their effects are read. Character counting is tested without a page, directly on HTML strings.
 */
#include "vela_engine/view/notebook/block/output_block.hpp"

#include "view/notebook/block/block_host.hpp"

#include <vela_notebook/cell/output.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook::block {
namespace {

    using testing::BlockFixture;
    using testing::Shown;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellType;
    using vela_notebook::cell::Output;
    using vela_notebook::notebook::NotebookFlag;

    // Builds a chat output by hand, so no test here has to run a cell. `html` is what the block
    // shows, `raw_text` is what its editor opens on, and passing false for `completed` gives an
    // output that is still running.
    Output chat_answer(std::string html, std::optional<std::string> raw_text, bool completed = true)
    {
        Output output;
        output.data = vela_notebook::value::Value(std::move(html));
        output.media_type = vela_notebook::media::MediaType::Text;
        output.completed = completed;
        // With nullopt the "raw_text" key is left out altogether, which is not the same as storing
        // an empty string. The test of the editor without raw text depends on this.
        if (raw_text)
            output.extra.insert("raw_text", vela_notebook::value::Value(std::move(*raw_text)));
        return output;
    }

    TEST(OutputCharacterCount, CountsTheCharactersOfTheShownText)
    {
        // 5000 opening tags, none closed, so the elements nest 5000 deep. The text is 15,000 bytes
        // long and holds no characters to show.
        std::string too_deep;
        for (int level = 0; level < 5000; ++level)
            too_deep.append("<b>");
        struct Case {
            std::string_view name;
            std::string html;
            // nullopt means the HTML could not be read, and must stay distinct from 0, which is a
            // readable output without text.
            std::optional<std::uint64_t> count;
        };
        // "hello you" is 5 + 1 + 3 = 9. In the second case the bytes c2 a0 are a no-break space,
        // trimmed along with the ordinary white space, which leaves only the x. The two characters
        // in the span take three bytes each, yet count as 2 and not 6.
        Case const cases[] = {
            { "markup is not counted", "<p>hello <b>you</b></p>", 9 },
            { "white space at the ends", "<p>  \xc2\xa0 x \n</p>\n", 1 },
            { "only white space", "<p> </p>\n\t", 0 },
            { "code points, not bytes", "<span>\xe6\xbc\xa2\xe5\xad\x97</span>", 2 },
            { "a progress bar", "<progress></progress>", 0 },
            { "unreadable", too_deep, std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(output_character_count(c.html), c.count);
        }
    }

    TEST(OutputBlock, ShowsNothingBeforeARunAndAProgressBarDuringOne)
    {
        BlockFixture fixture(CellType::Chat, "hello", Shown::Output);
        // The cell has no output yet, so the block renders no markup at all, not even an empty
        // container.
        EXPECT_EQ(fixture.html(), "");

        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_output(fixture.cell_id, chat_answer("", std::nullopt, false)); });
        auto* block = fixture.query("div.output-block");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->attribute("class"), "output-block content");
        EXPECT_NE(fixture.html().find(R"(<div class="output-progress" role="progressbar"></div>)"), std::string::npos);

        // The menu opens on a running output too.
        EXPECT_TRUE(fixture.page().page().context_menu(*block, 3, 4));
        fixture.settle();
        ASSERT_NE(fixture.query("div.output-action"), nullptr);
        // Compares offsets in the markup: the menu has to stand before the block in document
        // order.
        EXPECT_LT(fixture.html().find("output-action"), fixture.html().find("output-block"));
    }

    TEST(OutputBlock, ShowsOnlyTheSanitisedHtml)
    {
        BlockFixture fixture(CellType::Chat, "hello", Shown::Output);
        fixture.change_notebook([&](auto& notebook) {
            notebook.set_output(fixture.cell_id,
                chat_answer(
                    R"html(<p onclick="bridge()">hi</p><script>alert(1)</script><img src="x" onerror="alert(2)">)html",
                    std::nullopt));
        });
        auto const html = fixture.html();
        EXPECT_NE(html.find("hi"), std::string::npos);
        // Searches for the bare word, which covers both the opening and the closing tag. It would
        // also fail if the block's own markup came to contain that word.
        EXPECT_EQ(html.find("script"), std::string::npos) << html;
        EXPECT_EQ(html.find("onclick"), std::string::npos) << html;
        EXPECT_EQ(html.find("onerror"), std::string::npos) << html;
    }

    // A page a cell returns shows its text in the block, with nothing of it that could run or leave the window.
    TEST(OutputBlock, ShowsAReturnedPageInlineAndInert)
    {
        BlockFixture fixture(CellType::Value, "{}", Shown::Output);
        fixture.change_notebook([&](auto& notebook) {
            // media_type and completed keep their defaults here; the value itself names its type,
            // through the dictionary's mime_type entry.
            Output output;
            output.data = vela_notebook::value::Value(vela_notebook::value::Dict({
                { "mime_type", vela_notebook::value::Value("text/html") },
                { "content",
                    vela_notebook::value::Value(
                        R"html(<h3>Report</h3><p onclick="bridge()">rain</p><script>alert(1)</script>)html") },
            }));
            notebook.set_output(fixture.cell_id, std::move(output));
        });
        auto const html = fixture.html();
        EXPECT_NE(html.find(R"(<div class="html-output"><h3>Report</h3>)"), std::string::npos) << html;
        EXPECT_NE(html.find("rain"), std::string::npos) << html;
        // "iframe" and "data:" rule out a page embedded as a frame or through a data URL; the
        // other two rule out active content.
        for (std::string_view absent : { "iframe", "script", "onclick", "data:" })
            EXPECT_EQ(html.find(absent), std::string::npos) << absent << " in " << html;
    }

    TEST(OutputBlock, EditsTheRawTextAndSavingLocksWithoutMarkingModified)
    {
        BlockFixture fixture(CellType::Chat, "hello", Shown::Output);
        fixture.change_notebook([&](auto& notebook) {
            notebook.set_output(fixture.cell_id, chat_answer("<p><em>Hi</em></p>", "*Hi*"));
            notebook.set_cell_flag(fixture.cell_id, CellFlag::EditingOutput, true);
            // Cleared after the writes above, so that the flag found set later comes from the edit
            // and not from this setup.
            notebook.clear(NotebookFlag::Modified);
        });
        auto* textarea = fixture.query("div.output-block textarea");
        ASSERT_NE(textarea, nullptr);
        EXPECT_EQ(textarea->value(), "*Hi*");

        fixture.page().page().change(*textarea, "**Bye**");
        fixture.settle();
        // The change alone, before Save is clicked, has already rendered the Markdown and stored
        // the resulting HTML in the workspace.
        auto const* output = fixture.host->contexts().workspace.peek().find_output(fixture.cell_id);
        EXPECT_NE(output->value()->to_string().find("<strong>Bye</strong>"), std::string::npos);
        EXPECT_TRUE(fixture.notebook().has(NotebookFlag::Modified));

        // Cleared again so that the check after the click tells whether saving itself marks the
        // notebook.
        fixture.change_notebook([](auto& notebook) { notebook.clear(NotebookFlag::Modified); });
        auto buttons = fixture.page().page().query_all("div.editor-status-action button");
        ASSERT_FALSE(buttons.empty());
        // Save is taken as the last button of the row; the title check makes a new order fail here
        // and not at the click's effects.
        EXPECT_EQ(buttons.back()->attribute("title"), "Save (Shift+Enter)");
        fixture.page().page().click(*buttons.back());
        fixture.settle();
        // Locked is what hides the textarea. EditingOutput stays set beneath it, so clearing
        // Locked is enough to bring the editor back below.
        EXPECT_TRUE(fixture.cell().has(CellFlag::Locked));
        EXPECT_TRUE(fixture.cell().has(CellFlag::EditingOutput)); // saving leaves the flag
        EXPECT_FALSE(fixture.notebook().has(NotebookFlag::Modified));
        EXPECT_EQ(fixture.query("textarea"), nullptr);
        EXPECT_NE(fixture.html().find("<strong>Bye</strong>"), std::string::npos);

        // Unlocked later, the editor comes back on the edited text.
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_cell_flag(fixture.cell_id, CellFlag::Locked, false); });
        ASSERT_NE(fixture.query("textarea"), nullptr);
    }

    TEST(OutputBlock, TheEditorOpensOnAnEmptyTextWithoutRawText)
    {
        BlockFixture fixture(CellType::Chat, "hello", Shown::Output);
        fixture.change_notebook([&](auto& notebook) {
            notebook.set_output(fixture.cell_id, chat_answer("<p>x</p>", std::nullopt));
            notebook.set_cell_flag(fixture.cell_id, CellFlag::EditingOutput, true);
        });
        auto* textarea = fixture.query("textarea");
        ASSERT_NE(textarea, nullptr);
        // The editor does not fall back to the shown HTML: the output displays x, but the textarea
        // stays empty.
        EXPECT_EQ(textarea->value(), "");
    }

    TEST(OutputBlock, AReadOnlyNotebooksMenuIsNotEditable)
    {
        // The editable pass is the control: it proves that the menu does offer "Edit" for this
        // output, so its absence in the other pass is due to read_only.
        for (bool const read_only : { false, true }) {
            SCOPED_TRACE(read_only ? "read-only" : "editable");
            BlockFixture fixture(CellType::Chat, "hello", Shown::Output, read_only);
            fixture.change_notebook(
                [&](auto& notebook) { notebook.set_output(fixture.cell_id, chat_answer("<p>x</p>", "x")); });
            fixture.page().page().context_menu(*fixture.query("div.output-block"), 1, 2);
            fixture.settle();
            // The menu opens in both passes; only its edit entry depends on the notebook.
            ASSERT_NE(fixture.query("div.output-action"), nullptr);
            // The edit entry of a chat output is offered only where the notebook can change.
            EXPECT_EQ(fixture.page().page().find_by_text("Edit") != nullptr, !read_only);
        }
    }

} // namespace
} // namespace vela_engine::view::notebook::block
