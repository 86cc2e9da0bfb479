/*
 * Mounts the cell output editor in a fake page and checks its buttons, its keys and its effect on
 * the cell in the workspace. OutputEditorFixture puts a chat cell with EditingOutput set into the
 * active notebook and records change and save reports in one list, in the order they come. The
 * edited text lives in a signal that the fixture and the editor share, so a test can tell text
 * that was merely typed from text that was reported.
 */
#include "vela_engine/view/notebook/editor/cell_output_editor.hpp"

#include "support/layout_host.hpp"
#include "support/recording_clipboard.hpp"

#include <vela_engine/view/notebook/editor/cell_input_editor.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::view::notebook::editor {
namespace {

    using vela_engine::testing::ClipboardLog;
    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::clipboard::HtmlContent;

    struct OutputEditorFixture {
        // The edited text comes from the signal alone; the "hello" in the cell is its input and
        // plays no part in the checks. The handlers capture this, so the fixture must not be
        // copied or moved.
        explicit OutputEditorFixture(std::string text)
            : text_signal(std::move(text))
        {
            CellOutputEditorProps props { text_signal,
                reactive::Handler<std::string>([this](std::string value) { reports.push_back("change:" + value); }),
                reactive::Handler<std::monostate>([this](std::monostate) { reports.push_back("save"); }), cell_id };
            host.emplace(component(CellOutputEditor, props), [this](layout::LayoutSeed& seed) {
                seed.clipboard = testing::recording_clipboard(log);
                auto cell = CellInput::from_kind(CellType::Chat, "hello");
                cell.set(CellFlag::EditingOutput);
                auto& notebook = seed.workspace.active_notebook();
                notebook.add_cell(cell_id, std::move(cell));
            });
        }

        reactive::FakeNode& textarea() { return *host->page().query("textarea"); }
        std::vector<std::string> button_titles()
        {
            std::vector<std::string> titles;
            for (auto* node : host->page().page().query_all("div.editor-status-action button"))
                titles.push_back(node->attribute("title").value_or(""));
            return titles;
        }
        void click(std::string_view title)
        {
            for (auto* node : host->page().page().query_all("button")) {
                if (node->attribute("title") == title) {
                    host->page().page().click(*node);
                    host->page().settle();
                    // Leaves the loop at the first match, because the click may have redrawn the
                    // page and the remaining nodes in the list may no longer belong to it.
                    return;
                }
            }
            // ADD_FAILURE marks the test as failed but does not stop it, so a mistyped title shows
            // up here by name and not as a puzzling result later.
            ADD_FAILURE() << "no button " << title;
        }
        bool key(std::string const& name, reactive::Modifiers modifiers = {})
        {
            bool const prevented = host->page().page().key_down(textarea(), name, modifiers);
            host->page().settle();
            return prevented;
        }

        std::shared_ptr<ClipboardLog> log { std::make_shared<ClipboardLog>() };
        tarn_core::uuid::Uuid cell_id { tarn_core::uuid::Uuid::now_v7() };
        Signal<std::string> text_signal;
        std::vector<std::string> reports;
        std::optional<LayoutHost> host;
    };

    // Copy depends on there being a text, but Save does not: an empty output can be saved too. The
    // type shown is Markdown although the cell itself is a chat cell.
    TEST(CellOutputEditor, AlwaysOffersPreviewAndSaveAndCopyOnlyForAText)
    {
        OutputEditorFixture empty("");
        EXPECT_EQ(empty.textarea().attribute("rows"), "3");
        EXPECT_EQ(empty.button_titles(), (std::vector<std::string> { "Preview", "Save (Shift+Enter)" }));
        EXPECT_EQ(empty.host->page().query("div.editor-status-type span")->text_content(), "Markdown");

        OutputEditorFixture filled("**answer**");
        EXPECT_EQ(filled.textarea().value(), "**answer**");
        EXPECT_EQ(filled.button_titles(), (std::vector<std::string> { "Preview", "Copy", "Save (Shift+Enter)" }));
    }

    TEST(CellOutputEditor, TypingReportsNothingUntilAChangeTabOrShiftEnter)
    {
        OutputEditorFixture fixture("a");
        fixture.host->page().page().type_text(fixture.textarea(), "ab");
        fixture.host->page().settle();
        EXPECT_TRUE(fixture.reports.empty());
        EXPECT_EQ(fixture.text_signal.peek(), "ab");

        // Tab adds four spaces to "ab" and reports, even with Ctrl held. Shift+Enter then reports
        // the same text again before "save", which is why the list has two equal changes, and the
        // plain Enter after it adds nothing.
        EXPECT_TRUE(fixture.key("Tab", reactive::Modifiers { .ctrl = true }));
        EXPECT_TRUE(fixture.key("Enter", reactive::Modifiers { .shift = true }));
        EXPECT_FALSE(fixture.key("Enter"));
        EXPECT_EQ(fixture.reports, (std::vector<std::string> { "change:ab    ", "change:ab    ", "save" }));

        fixture.reports.clear();
        // Unlike Shift+Enter, the button sends "save" with no change report before it.
        fixture.click("Save (Shift+Enter)");
        EXPECT_EQ(fixture.reports, std::vector<std::string> { "save" });
    }

    TEST(CellOutputEditor, PreviewEndsTheEditingAndCopyLogsARefusal)
    {
        tarn_core::trace::CaptureSink capture;
        OutputEditorFixture fixture("text");
        fixture.click("Copy");
        EXPECT_EQ(fixture.log->last(), (HtmlContent { "", "text" }));
        // The first copy went through and logged nothing, so the single event expected below
        // belongs to the copy made after this line.
        fixture.log->refusal = "busy";
        fixture.click("Copy");
        auto const events = capture.events_of(editor_target);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].field("message"), "fail to copy cell output to clipboard: busy");

        // Preview clears the flag on the cell found by its id and reports neither a change nor a
        // save.
        fixture.click("Preview");
        auto const& notebook = fixture.host->contexts().workspace.peek().active_notebook();
        EXPECT_FALSE(notebook.cells().at(fixture.cell_id).has(CellFlag::EditingOutput));
        EXPECT_TRUE(fixture.reports.empty());
    }

} // namespace
} // namespace vela_engine::view::notebook::editor
