/*
 * Mounts the input cell editor in a fake page and compares what it hands to its parent, the text
 * it shares with the fixture and the flags of its cell in the workspace. InputEditorFixture
 * appends the reports of three handlers to one list, so a test can check their order as well as
 * their content. Tests act through type, key and click, which let the page settle before they
 * return, and then read the list, the signal or the page. The row count is checked on its own,
 * without a page.
 */
#include "vela_engine/view/notebook/editor/cell_input_editor.hpp"

#include "support/layout_host.hpp"
#include "support/recording_clipboard.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/cell/input.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::notebook::editor {
namespace {

    using vela_engine::testing::ClipboardLog;
    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::clipboard::HtmlContent;

    // The expected rows fit two more than the number of newlines, with three as the least: no
    // newline gives 3, two give 4 and fifty give 52. Length alone stops at 20, as 2500 and 9000
    // bytes both show, while newlines may go beyond that.
    TEST(EditorRowCount, GrowsWithLinesAndLengthUpToTwentyRowsOfLength)
    {
        struct Case {
            std::string_view name;
            std::string text;
            std::int64_t rows;
        };
        std::string three_thousand(3000, 'x');
        // The newlines land at offsets 0, 90 and so on to 2610. They replace characters, so the
        // text stays 3000 bytes long, which alone would give at most 20 rows; the 30 newlines give
        // 32, and the larger wins.
        for (std::size_t line = 0; line < 30; ++line)
            three_thousand[line * 90] = '\n';
        // Each character takes three UTF-8 bytes, so this text has 150 characters but 450 bytes.
        std::string wide;
        for (int index = 0; index < 150; ++index)
            wide.append("\xe6\xbc\xa2");
        Case const cases[] = {
            { "empty", "", 3 },
            { "one short line", "select 1", 3 },
            { "three lines", "a\nb\nc", 4 },
            { "one long line", std::string(2500, 'x'), 20 },
            { "length past the cap", std::string(9000, 'x'), 20 },
            { "lines win over the capped length", three_thousand, 32 },
            { "bytes, not characters", wide, 5 },
            { "fifty lines are not capped", std::string(50, '\n'), 52 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(editor_row_count(c.text), c.rows);
        }
    }

    // An input editor over one cell of the active notebook, recording what it reports in order.
    struct InputEditorFixture {
        // The handlers capture this, so a fixture must stay where it was built: those of a copied
        // or moved one would still write to the first object's list. The type goes only into the
        // editor's props; the cell put in the notebook is SQL with "select 1" whatever the
        // arguments are.
        explicit InputEditorFixture(std::string text, CellType type = CellType::Sql, bool preview = true)
            : text_signal(std::move(text))
        {
            CellInputEditorProps props { text_signal,
                reactive::Handler<std::string>([this](std::string value) { reports.push_back("change:" + value); }),
                reactive::Handler<CellType>(
                    [this](CellType chosen) { reports.push_back("type:" + std::string(chosen.name())); }),
                reactive::Handler<std::monostate>([this](std::monostate) { reports.push_back("run"); }), type, preview,
                cell_id };
            host.emplace(component(CellInputEditor, props), [this](layout::LayoutSeed& seed) {
                seed.clipboard = testing::recording_clipboard(log);
                auto cell = CellInput::from_kind(CellType::Sql, "select 1");
                cell.set(CellFlag::Editing);
                auto& notebook = seed.workspace.active_notebook();
                notebook.add_cell(cell_id, std::move(cell));
            });
        }

        reactive::FakeNode& textarea() { return *host->page().query("textarea"); }
        reactive::FakeNode* button(std::string_view title)
        {
            for (auto* node : host->page().page().query_all("button")) {
                if (node->attribute("title") == title)
                    return node;
            }
            return nullptr;
        }
        std::vector<std::string> button_titles()
        {
            std::vector<std::string> titles;
            for (auto* node : host->page().page().query_all("div.editor-status-action button"))
                titles.push_back(node->attribute("title").value_or(""));
            return titles;
        }
        // Tests read the result as whether the editor took the key over from the text area's
        // default action. It is saved before settle, which lets the reports and the text catch up.
        bool key(std::string const& name, reactive::Modifiers modifiers = {})
        {
            bool const prevented = host->page().page().key_down(textarea(), name, modifiers);
            host->page().settle();
            return prevented;
        }
        void click(reactive::FakeNode* node)
        {
            // ASSERT_NE returns from click only, so a null node fails the test without being
            // dereferenced, and the test body carries on.
            ASSERT_NE(node, nullptr);
            host->page().page().click(*node);
            host->page().settle();
        }
        // The argument is the whole new content of the text area, not just the added characters.
        void type(std::string const& text)
        {
            host->page().page().type_text(textarea(), text);
            host->page().settle();
        }
        std::uint8_t cell_flags()
        {
            return host->contexts().workspace.peek().active_notebook().cells().at(cell_id).flags;
        }

        // Members are destroyed in reverse order, so host, declared last, goes first, while the
        // log, the signal and the list that its handlers write to are still alive.
        std::shared_ptr<ClipboardLog> log { std::make_shared<ClipboardLog>() };
        tarn_core::uuid::Uuid cell_id { tarn_core::uuid::Uuid::now_v7() };
        Signal<std::string> text_signal;
        std::vector<std::string> reports;
        std::optional<LayoutHost> host;
    };

    TEST(CellInputEditor, ShowsTheButtonsTheTextCallsFor)
    {
        InputEditorFixture empty("");
        EXPECT_EQ(empty.textarea().attribute("rows"), "3");
        EXPECT_EQ(empty.textarea().attribute("class"), "textarea editor-textarea   ");
        EXPECT_EQ(empty.button_titles(), std::vector<std::string> { "Preview" });

        InputEditorFixture filled("select 1\nfrom t\nwhere x");
        EXPECT_EQ(filled.textarea().attribute("rows"), "4");
        EXPECT_EQ(filled.textarea().value(), "select 1\nfrom t\nwhere x");
        EXPECT_EQ(filled.button_titles(),
            (std::vector<std::string> { "Preview", "Clear the text", "Copy", "Run (Shift+Enter)" }));
        auto const html = filled.host->page().render_to_html();
        EXPECT_NE(html.find(R"(style="width:16px;height:16px")"), std::string::npos) << html;

        // The new-input areas: no preview, and the type button says Auto.
        InputEditorFixture fresh("", CellType::Auto, false);
        EXPECT_TRUE(fresh.button_titles().empty());
        EXPECT_EQ(fresh.host->page().query("div.editor-status-type span.icon-text")->text_content(), "Auto");
    }

    TEST(CellInputEditor, ShiftEnterReportsThenRunsAndTabIndentsAtTheEnd)
    {
        InputEditorFixture fixture("select 1");
        fixture.type("select 12");
        EXPECT_TRUE(fixture.reports.empty()); // an SQL cell reports typing only on change events

        // Typing left the parent without the new text, so Shift+Enter has to report it before
        // asking for the run; the other way round, the run would start from the old text.
        EXPECT_TRUE(fixture.key("Enter", reactive::Modifiers { .shift = true }));
        EXPECT_EQ(fixture.reports, (std::vector<std::string> { "change:select 12", "run" }));

        fixture.reports.clear();
        // Each Tab appends four spaces and reports at once, so two of them put eight after "select
        // 12". Holding Shift does not turn Tab into an unindent.
        EXPECT_TRUE(fixture.key("Tab"));
        EXPECT_TRUE(fixture.key("Tab", reactive::Modifiers { .shift = true }));
        EXPECT_EQ(fixture.text_signal.peek(), "select 12        ");
        EXPECT_EQ(fixture.reports, (std::vector<std::string> { "change:select 12    ", "change:select 12        " }));
        EXPECT_EQ(fixture.textarea().value(), "select 12        ");

        fixture.reports.clear();
        // Plain Enter and letters stay with the text area. Adding Ctrl to Shift+Enter is enough to
        // stop it from running the cell.
        EXPECT_FALSE(fixture.key("Enter"));
        EXPECT_FALSE(fixture.key("Enter", reactive::Modifiers { .ctrl = true, .shift = true }));
        EXPECT_FALSE(fixture.key("a"));
        EXPECT_TRUE(fixture.reports.empty());

        fixture.host->page().page().change(fixture.textarea(), "select 3");
        fixture.host->page().settle();
        EXPECT_EQ(fixture.reports, std::vector<std::string> { "change:select 3" });
    }

    // The type in the props decides this, since the cell in the notebook is SQL here too. Each
    // report carries the whole text so far, not the last key.
    TEST(CellInputEditor, AMarkdownCellReportsEveryKeystroke)
    {
        InputEditorFixture fixture("", CellType::Markdown);
        fixture.type("#");
        fixture.type("# T");
        EXPECT_EQ(fixture.reports, (std::vector<std::string> { "change:#", "change:# T" }));
        EXPECT_EQ(fixture.text_signal.peek(), "# T");
    }

    // The entries follow from the text "select 1", while the current type only decides which of
    // them is bold.
    TEST(CellInputEditor, TheTypeListOffersTheSuggestionsAndReportsTheChoice)
    {
        InputEditorFixture fixture("select 1", CellType::Markdown);
        auto* type_button = fixture.button("Cell type");
        EXPECT_EQ(fixture.host->page().query("div.editor-status-type span.icon-text")->text_content(), "Markdown");
        fixture.click(type_button);

        auto entries = fixture.host->page().page().query_all("ul.editor-status-type li");
        auto const suggested = vela_notebook::cell::suggest_cell_types("select 1");
        ASSERT_EQ(entries.size(), suggested.size());
        EXPECT_EQ(entries[0]->text_content(), "Auto");
        EXPECT_EQ(entries[1]->text_content(), "Chat");
        EXPECT_EQ(entries[2]->text_content(), "Markdown");
        EXPECT_EQ(entries[2]->attribute("class"), "has-text-weight-bold");
        EXPECT_EQ(entries[1]->attribute("class"), std::nullopt);

        fixture.click(entries[1]);
        EXPECT_EQ(fixture.reports, std::vector<std::string> { "type:chat" });
        EXPECT_EQ(fixture.host->page().query("ul.editor-status-type"), nullptr);
        EXPECT_EQ(fixture.host->page().query("div.editor-status-type span.icon-text")->text_content(), "Chat");

        // The parent kept Markdown: the list still marks Markdown while the button shows the choice.
        fixture.click(fixture.button("Cell type"));
        // The first list was removed when the choice closed it, so its nodes must be queried again
        // after reopening.
        entries = fixture.host->page().page().query_all("ul.editor-status-type li");
        EXPECT_EQ(entries[2]->attribute("class"), "has-text-weight-bold");
        EXPECT_EQ(entries[1]->attribute("class"), std::nullopt);
    }

    // Preview reaches the cell through the workspace and calls none of the handlers, so the test
    // looks at the flags instead of the reports. Opening or closing an editor leaves the
    // notebook's content as it was, hence no Modified flag.
    TEST(CellInputEditor, PreviewClosesTheEditorWithoutMarkingTheNotebookModified)
    {
        InputEditorFixture fixture("select 1");
        fixture.click(fixture.button("Preview"));
        EXPECT_FALSE(fixture.cell_flags() & static_cast<std::uint8_t>(CellFlag::Editing));
        EXPECT_FALSE(fixture.host->contexts().workspace.peek().active_notebook().has(
            vela_notebook::notebook::NotebookFlag::Modified));
        EXPECT_TRUE(fixture.reports.empty());
    }

    // The parent is not told about the clearing until something else reports. Shift+Enter does,
    // and it works even though the Run button is gone for an empty text, so the report carries an
    // empty string.
    TEST(CellInputEditor, ClearEmptiesTheTextWithoutReportingIt)
    {
        InputEditorFixture fixture("select 1");
        fixture.click(fixture.button("Clear the text"));
        EXPECT_EQ(fixture.text_signal.peek(), "");
        EXPECT_EQ(fixture.textarea().value(), "");
        EXPECT_EQ(fixture.button_titles(), std::vector<std::string> { "Preview" });
        fixture.key("Enter", reactive::Modifiers { .shift = true });
        EXPECT_EQ(fixture.reports, (std::vector<std::string> { "change:", "run" }));
    }

    TEST(CellInputEditor, CopiesTheTextAndLogsARefusal)
    {
        // Created before the fixture so that it listens during both copies. The copy that succeeds
        // logs nothing to editor_target, so exactly one event is expected.
        tarn_core::trace::CaptureSink capture;
        InputEditorFixture fixture("select 1");
        fixture.click(fixture.button("Copy"));
        EXPECT_EQ(fixture.log->last(), (HtmlContent { "", "select 1" }));

        fixture.log->refusal = "clipboard busy";
        fixture.click(fixture.button("Copy"));
        auto const events = capture.events_of(editor_target);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_EQ(events[0].field("message"), "fail to copy input source to clipboard: clipboard busy");
    }

} // namespace
} // namespace vela_engine::view::notebook::editor
