/*
 * Tests the input block in two groups: first its menu, editor, running and locking, then the
 * colouring of its source, which worker threads do. The colouring tests mainly follow one order:
 * open the editor so that nothing is coloured, hold the workers with a `WorkerGate`, give the cell
 * a new source and look at what the block shows meanwhile. After that they open the gate, drain
 * the workers and look at the colours. The colour cache belongs to the process and outlives a
 * fixture.
 */
#include "vela_engine/view/notebook/block/input_block.hpp"

#include "view/notebook/block/block_host.hpp"

#include <vela_engine/view/notebook/highlight.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/run_settings.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook::block {
namespace {

    using testing::BlockFixture;
    using testing::Shown;
    using vela_engine::testing::drain_workers;
    using vela_engine::testing::WorkerGate;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::NotebookFlag;

    TEST(InputBlock, AReadOnlyInputOpensItsMenuButNoEditor)
    {
        BlockFixture fixture(CellType::Sql, "select 1", Shown::Input, true);
        // The colours come from a worker, so the markup is compared with `highlight_cell_source`
        // only after the workers are drained.
        drain_workers(fixture.page());
        auto* block = fixture.query("div.input-block");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->attribute("title"), std::nullopt);
        EXPECT_EQ(fixture.html().find("<div class=\"input-action\""), std::string::npos);
        EXPECT_NE(fixture.html().find(highlight_cell_source(fixture.cell().input)), std::string::npos);

        fixture.page().page().double_click(*block);
        fixture.settle();
        EXPECT_FALSE(fixture.cell().has(CellFlag::Editing));

        // The position goes unrounded both into the box's inline style and into the shared context
        // menu: 12 becomes `left: 12px` and 40.5 becomes `top: 40.5px`.
        EXPECT_TRUE(fixture.page().page().context_menu(*block, 12, 40.5));
        fixture.settle();
        auto const html = fixture.html();
        auto const box
            = html.find(R"(<div class="input-action" style="position: absolute; left: 12px; top: 40.5px;">)");
        ASSERT_NE(box, std::string::npos) << html;
        EXPECT_LT(box, html.find("class=\"input-block\"")); // the box comes first
        auto const shared = fixture.host->contexts().context_menu.peek();
        EXPECT_TRUE(shared.visible);
        EXPECT_EQ(shared.x, 12);
        EXPECT_EQ(shared.y, 40.5);
        // Read-only: the menu offers only the copy entry.
        EXPECT_EQ(fixture.page().page().query_all("div.input-action a.dropdown-item").size(), 1u);

        // A click that reaches the layout hides the shared menu: the block's menu goes with it.
        fixture.host->contexts().context_menu.update([](auto& menu) { menu.visible = false; });
        fixture.settle();
        EXPECT_EQ(fixture.query("div.input-action"), nullptr);
    }

    TEST(InputBlock, ADoubleClickOpensTheEditorWithoutMarkingTheNotebookModified)
    {
        BlockFixture fixture(CellType::Sql, "select 1", Shown::Input);
        auto* block = fixture.query("div.input-block");
        EXPECT_EQ(block->attribute("title"), "Double-click to edit");
        fixture.page().page().double_click(*block);
        fixture.settle();
        // Opening the editor sets a flag on the cell, but the source is unchanged, so the notebook
        // does not count as modified.
        EXPECT_TRUE(fixture.cell().has(CellFlag::Editing));
        EXPECT_FALSE(fixture.notebook().has(NotebookFlag::Modified));
        auto* textarea = fixture.query("div.input-block textarea");
        ASSERT_NE(textarea, nullptr);
        EXPECT_EQ(textarea->value(), "select 1");

        // No menu from a right click on the open editor.
        EXPECT_FALSE(fixture.page().page().context_menu(*textarea, 5, 5));
        fixture.settle();
        EXPECT_EQ(fixture.query("div.input-action"), nullptr);
    }

    TEST(InputBlock, RunningFromTheEditorStoresTheSourceRunsAndClosesIt)
    {
        BlockFixture fixture(CellType::Value, "1", Shown::Input);
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, true); });
        auto* textarea = fixture.query("textarea");
        ASSERT_NE(textarea, nullptr);
        // Typing replaces the old text: the source ends as `[1, 2]`, without the former `1`.
        fixture.page().page().type_text(*textarea, "[1, 2]");
        fixture.settle();
        fixture.page().page().key_down(*textarea, "Enter", reactive::Modifiers { .shift = true });
        fixture.settle();
        // One Shift+Enter stores the text and leaves the notebook modified, adds an output for the
        // cell, and clears the editing flag, which takes the text area off the page.
        EXPECT_EQ(fixture.cell().input.source(), "[1, 2]");
        EXPECT_TRUE(fixture.notebook().has(NotebookFlag::Modified));
        EXPECT_FALSE(fixture.cell().has(CellFlag::Editing));
        EXPECT_EQ(fixture.notebook().outputs().count(fixture.cell_id), 1u);
        EXPECT_EQ(fixture.query("textarea"), nullptr);
        drain_workers(fixture.page());
        EXPECT_NE(fixture.html().find(highlight_cell_source(fixture.cell().input)), std::string::npos);
    }

    TEST(InputBlock, AMarkdownCellUnderEditRendersAtEveryKeystroke)
    {
        BlockFixture fixture(CellType::Markdown, "# One", Shown::Input);
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, true); });
        auto* textarea = fixture.query("textarea");
        // No run key is pressed, so the output found below comes from typing alone.
        fixture.page().page().type_text(*textarea, "# Two");
        fixture.settle();
        auto const* output = fixture.host->contexts().workspace.peek().find_output(fixture.cell_id);
        ASSERT_NE(output, nullptr);
        ASSERT_NE(output->value(), nullptr);
        EXPECT_NE(output->value()->to_string().find("Two"), std::string::npos);
        EXPECT_NE(fixture.query("textarea"), nullptr); // the editor stays open
    }

    TEST(InputBlock, ALockedCellNeitherEditsNorRuns)
    {
        BlockFixture fixture(CellType::Value, "1", Shown::Input);
        // `Editing` is set as well, to show that the lock wins over a flag that would otherwise
        // open the editor.
        fixture.change_notebook([&](auto& notebook) {
            notebook.set_cell_flag(fixture.cell_id, CellFlag::Locked, true);
            notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, true);
        });
        EXPECT_EQ(fixture.query("textarea"), nullptr); // the flag is not looked at
        auto* block = fixture.query("div.input-block");
        EXPECT_EQ(block->attribute("title"), std::nullopt);
        fixture.page().page().double_click(*block);
        fixture.settle();
        EXPECT_TRUE(fixture.notebook().outputs().empty());
    }

    // A source no other test colours: the colours of the process's cache stay out of the way.
    std::string unique_source(std::string_view text)
    {
        // The counter tells apart the sources made in one process, the id those of different runs.
        // With `made` at 0, the text `x ` becomes `x 1-` followed by the id.
        static int made = 0;
        return std::string(text) + std::to_string(++made) + "-" + tarn_core::uuid::Uuid::now_v7().to_string();
    }

    // Gives the fixture's cell `source` of `type` with its editor closed (whatever it shows after the next render).
    void show_source(BlockFixture& fixture, CellType type, std::string const& source)
    {
        // Source and flag change in a single update, so the page settles once, with the new source
        // and the editor already closed.
        fixture.change_notebook([&](auto& notebook) {
            notebook.set_cell_input(fixture.cell_id, vela_notebook::cell::CellInput::from_kind(type, source).input);
            notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, false);
        });
    }

    // Opens the fixture's editor, so that its block colours nothing until `show_source`.
    void open_editor(BlockFixture& fixture)
    {
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, true); });
        ASSERT_NE(fixture.query("textarea"), nullptr);
    }

    // Gives an empty string when there is no block or the block has no inner markup set, so a
    // missing block shows up as a failed comparison.
    std::string shown_html(BlockFixture& fixture)
    {
        auto* block = fixture.query("div.input-block");
        return block && block->inner_html ? *block->inner_html : std::string();
    }

    std::string without_spans(std::string const& html)
    {
        // Matches opening span tags with their attributes as well as closing ones; the text
        // between them and other tags stay. The pattern is built once, on the first call.
        static std::regex const span("</?span[^>]*>");
        return std::regex_replace(html, span, "");
    }

    TEST(InputBlockColours, ShowThePlainSourceInTheSameBlockUntilAWorkerColoursIt)
    {
        struct Case {
            CellType type;
            std::string_view syntax;
            std::string_view text;
        };
        // In the SQL, JavaScript and TOML cases the text ends in an open comment, so the unique
        // suffix falls into it and leaves the code before it intact. The characters `<` and `&`
        // need escaping in markup, and the schema case holds a password that must not be shown.
        Case const cases[] = {
            { CellType::Sql, "SQL", "select a < b\nfrom t -- " },
            { CellType::Typst, "Typst", "#set page(width: 10cm)\n= Heading " },
            { CellType::Raw, "Plain Text", "<b>not bold</b> " },
            { CellType::JavaScript, "JavaScript", "let x = 'a' & 1; // " },
            { CellType::Schema, "TOML", "schema = \"http\"\npassword = \"hunter2\"\n# " },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.syntax));
            BlockFixture fixture(c.type, "", Shown::Input);
            // An empty source and an open editor come first, so that the block asks for the
            // colours of `source` only once the gate holds the workers.
            open_editor(fixture);
            auto const source = unique_source(c.text);
            // Taken before the new source arrives. The workers' colouring does not raise this
            // thread's count, so a changed count later means that the work was done here.
            auto const on_this_thread = highlighted_source_count();
            WorkerGate gate(fixture.page(), 2);
            show_source(fixture, c.type, source);
            auto const plain = shown_html(fixture);
            // The expected text is what `highlighted_text` gives for the source, not the source
            // itself: in the schema case the password must already be missing from the plain
            // markup.
            EXPECT_EQ(plain, plain_source_html(highlighted_text(c.type, source), c.syntax));
            EXPECT_EQ(plain.find("<span"), std::string::npos);
            EXPECT_EQ(fixture.html().find("hunter2"), std::string::npos);

            gate.open();
            drain_workers(fixture.page());
            // This check has to come before the next call of `highlight_cell_source`, which runs
            // on this thread and could raise the count itself.
            EXPECT_EQ(highlighted_source_count(), on_this_thread) << "coloured on the UI thread";
            auto const coloured = shown_html(fixture);
            EXPECT_EQ(coloured, highlight_cell_source(fixture.cell().input));
            EXPECT_NE(coloured.find("<span"), std::string::npos);
            // The colours take no more room than the plain text did.
            EXPECT_EQ(without_spans(coloured), plain);
            EXPECT_EQ(fixture.html().find("hunter2"), std::string::npos);
        }
    }

    TEST(InputBlockColours, AnEditedSourceNeverShowsAnOlderSourcesColours)
    {
        BlockFixture fixture(CellType::Sql, "", Shown::Input);
        open_editor(fixture);
        auto const first_source = unique_source("select first_column from t -- ");
        auto const second_source = unique_source("select second_column from t -- ");
        auto const third_source = unique_source("select third_column from t -- ");
        show_source(fixture, CellType::Sql, first_source);
        drain_workers(fixture.page());
        EXPECT_NE(shown_html(fixture).find("<span"), std::string::npos);

        // Both workers are held: the second source's colouring waits behind them, and behind a second gate the
        // third's. The first source's colours go at once.
        WorkerGate first(fixture.page(), 2);
        show_source(fixture, CellType::Sql, second_source);
        EXPECT_EQ(shown_html(fixture), plain_source_html(second_source, "SQL"));
        WorkerGate second(fixture.page(), 2);
        show_source(fixture, CellType::Sql, third_source);
        EXPECT_EQ(shown_html(fixture), plain_source_html(third_source, "SQL"));

        // The second source is coloured, and its result reaches the page, while the third still waits.
        first.open();
        // Both workers can hold the second gate only when neither is still on an earlier job. The
        // second source's colouring was queued between the gates, so by now it is done, and the
        // settle hands its result to the page.
        second.wait_until_holding();
        fixture.settle();
        // The late result belongs to a source the block no longer shows, so it must be dropped and
        // the third source stays plain.
        EXPECT_EQ(shown_html(fixture), plain_source_html(third_source, "SQL"));
        EXPECT_EQ(fixture.html().find("second_column"), std::string::npos);

        second.open();
        drain_workers(fixture.page());
        EXPECT_EQ(shown_html(fixture), highlight_cell_source(fixture.cell().input));
        EXPECT_NE(shown_html(fixture).find("third_column"), std::string::npos);
        EXPECT_NE(shown_html(fixture).find("<span"), std::string::npos);
    }

    TEST(InputBlockColours, ComeFromTheCacheForAnyBlockAndEachTheme)
    {
        auto const source = unique_source("select cached from t where a > ");
        // Kept outside the inner block, whose fixture is gone before the cache is asked: the
        // colours have to outlive the block that requested them.
        std::string light;
        {
            BlockFixture coloured(CellType::Sql, source, Shown::Input);
            drain_workers(coloured.page());
            light = shown_html(coloured);
            EXPECT_EQ(light, highlight_cell_source(coloured.cell().input));
        }

        // Another block of the same source, with every worker held: the colours can only come from the cache.
        BlockFixture fixture(CellType::Sql, "", Shown::Input);
        open_editor(fixture);
        WorkerGate gate(fixture.page(), 2);
        show_source(fixture, CellType::Sql, source);
        EXPECT_EQ(shown_html(fixture), light);

        // Flips the fold flag to make the host feed the block anew with the same source, so that
        // the theme in force is looked at again.
        auto const toggle_fold = [&] {
            fixture.change_notebook([&](auto& notebook) {
                bool const folded = notebook.cells().at(fixture.cell_id).has(CellFlag::Folded);
                notebook.set_cell_flag(fixture.cell_id, CellFlag::Folded, !folded);
            });
        };
        std::string dark;
        {
            tarn_core::state::VariableLookup const dark_theme
                = [](std::string_view name) -> std::optional<std::string> {
                if (name == "VELA_WINDOW_THEME")
                    return "Dark";
                return std::nullopt;
            };
            // The dark theme holds until the end of this block, so the expected colours below are
            // also made under it.
            vela_notebook::cell::RunSettingsScope in_dark(dark_theme);
            // Rendered again under the dark theme: the light colours stay until the dark ones are back.
            toggle_fold();
            EXPECT_EQ(shown_html(fixture), light);
            gate.open();
            drain_workers(fixture.page());
            dark = shown_html(fixture);
            EXPECT_EQ(dark, highlight_cell_source(fixture.cell().input));
            EXPECT_NE(dark, light);
        }

        // Back in the light theme with the workers held again: its colours are still cached.
        WorkerGate held(fixture.page(), 2);
        toggle_fold();
        // The workers are held and cannot colour anything, so finding the light colours shows that
        // the dark ones did not displace them in the cache.
        EXPECT_EQ(shown_html(fixture), light);
    }

} // namespace
} // namespace vela_engine::view::notebook::block
