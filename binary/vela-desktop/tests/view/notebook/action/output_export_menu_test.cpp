/*
 * Tests exporting and copying what a cell's output holds, from the plain helper functions up to
 * the mounted menu. Fence marks in the answer text or a tabular value decide which group of
 * entries an output gets, and an export then writes files into the notebook's folder. The menu
 * leaves the writing to a worker, so its tests click, drain the workers and only then read the
 * folder, the folder tree id and the captured events. A successful export changes that id; a
 * failed one logs a single error and leaves it alone.
 */
#include "vela_engine/view/notebook/action/output_export_menu.hpp"

#include "support/layout_host.hpp"
#include "support/menu_entries.hpp"
#include "support/recording_clipboard.hpp"
#include "view/view_support.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace vela_engine::view::notebook::action {
namespace {

    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::menu_entries;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::notebook::action::copy_output_code;
    using vela_engine::view::notebook::action::count_fence_marks;
    using vela_engine::view::notebook::action::export_output;
    using vela_engine::view::notebook::action::is_tabular;
    using vela_engine::view::notebook::action::output_export_group;
    using vela_engine::view::notebook::action::OutputExport;
    using vela_engine::view::notebook::action::OutputExportGroup;
    using vela_engine::view::notebook::action::OutputExportMenu;
    using vela_engine::view::notebook::action::OutputExportMenuProps;
    using vela_notebook::cell::CellType;
    using vela_notebook::cell::ErrorText;
    using vela_notebook::cell::Output;
    using vela_notebook::notebook::CellId;
    using vela_notebook::value::Dict;
    using vela_notebook::value::List;
    using vela_notebook::value::Value;
    using vela_notebook::workspace::Workspace;

    // The free functions and the menu report under the same target, so one filter serves both
    // kinds of test.
    constexpr std::string_view target = "vela_engine::view::notebook::action";

    TEST(OutputExportMenu, CountsFenceMarksWithoutOverlap)
    {
        struct Case {
            std::string_view text;
            std::size_t count;
        };
        // Counting goes on behind each mark found. Five backticks give one mark with two left
        // over, and six give two; a search with overlap would find three and four.
        Case const cases[] = {
            { "", 0 },
            { "``", 0 },
            { "```", 1 },
            { "````", 1 },
            { "`````", 1 },
            { "``````", 2 },
            { "```js\nx\n```", 2 },
            { "a ``` b ``` c ```", 3 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(count_fence_marks(c.text), c.count);
        }
    }

    // Builds the dict that counts as a data frame: column names in `columns`, values by name in
    // `series`. The two are passed separately so that a case can make them disagree.
    Value frame(List columns, Dict series)
    {
        return Value(Dict({ { "columns", Value(std::move(columns)) }, { "series", Value(std::move(series)) } }));
    }

    TEST(OutputExportMenu, TabularValuesAreListsOfDictsAndDataFrames)
    {
        struct Case {
            std::string_view name;
            Value value;
            bool tabular;
        };
        Dict const row({ { "a", Value(1) } });
        // Empty lists and dicts count as tabular, since they hold nothing that breaks the rule.
        // One number among the rows is enough to refuse a list, and columns of one and two values
        // are refused for their unequal lengths. A frame is no dict of lists, because its `series`
        // is itself a dict, so it has to be recognised by its own shape. The frame that fails
        // names two columns but has one series.
        Case const cases[] = {
            { "list of dicts", Value(List { Value(row), Value(row) }), true },
            { "empty list", Value(List {}), true },
            { "list with a number", Value(List { Value(row), Value(1) }), false },
            { "dict of equal lists",
                Value(Dict({ { "a", Value(List { Value(1) }) }, { "b", Value(List { Value(2) }) } })), true },
            { "empty dict", Value(Dict()), true },
            { "dict of unequal lists",
                Value(Dict({ { "a", Value(List { Value(1) }) }, { "b", Value(List { Value(1), Value(2) }) } })),
                false },
            { "frame", frame({ Value("a") }, Dict({ { "a", Value(List { Value(1) }) } })), true },
            { "frame whose counts differ",
                frame({ Value("a"), Value("b") }, Dict({ { "a", Value(List { Value(1) }) } })), false },
            { "text", Value("a,b"), false },
            { "number", Value(3), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(is_tabular(c.value), c.tabular);
        }
    }

    Output output_of(Value data, std::optional<std::string_view> raw_text = std::nullopt)
    {
        Output output;
        output.data = std::move(data);
        // Without an answer text the key is absent, which is not the same as an empty text under
        // it.
        if (raw_text)
            output.extra.insert("raw_text", Value(*raw_text));
        return output;
    }

    TEST(OutputExportMenu, CodeComesBeforeDataAndErrorsOfferNeither)
    {
        struct Case {
            std::string_view name;
            std::optional<Output> output;
            OutputExportGroup group;
        };
        Output failed;
        // The message holds four fence marks and the output still gets no group, so marks inside
        // an error do not count.
        failed.data = ErrorText { "```a``` ```b```" };
        // Code takes two marks, enough to open and close a block; "```js" has one and falls
        // through. With six backticks the answer counts two marks and wins over the empty list,
        // which alone would give Dataset.
        Case const cases[] = {
            { "no output", std::nullopt, OutputExportGroup::None },
            { "one fence mark", output_of(Value("x"), "```js"), OutputExportGroup::None },
            { "two fence marks", output_of(Value("x"), "```js\n```"), OutputExportGroup::Code },
            { "code marks over tabular data", output_of(Value(List {}), "``````"), OutputExportGroup::Code },
            { "tabular data", output_of(Value(List {})), OutputExportGroup::Dataset },
            { "raw text that is no string",
                [] {
                    auto output = output_of(Value("x"));
                    // Two strings with a mark each would reach the threshold if the list were read
                    // as text. A value that is no string has to count as no answer.
                    output.extra.insert("raw_text", Value(List { Value("```"), Value("```") }));
                    return output;
                }(),
                OutputExportGroup::None },
            { "an error", failed, OutputExportGroup::None },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // A null pointer stands for a cell without an output, so the optional is turned into a
            // pointer here.
            EXPECT_EQ(output_export_group(c.output ? &*c.output : nullptr), c.group);
        }
    }

    TEST(OutputExportMenu, ExportsWriteIntoTheNotebookFolderOrLogOnce)
    {
        test_support::TemporaryFolder folder;
        Workspace workspace;
        auto& notebook = workspace.active_notebook();
        auto const id = notebook.insert_cell(0, vela_notebook::cell::CellType::Chat);
        // One output that suits both exports: the empty list is a table and the answer holds a
        // Python block. The menu would offer only the code, but export_output takes the kind from
        // its caller.
        notebook.set_output(id, output_of(Value(List {}), "```python\nprint(1)\n```\n"));

        tarn_core::trace::CaptureSink capture;
        // Without a file or working folder there is nowhere to write.
        EXPECT_FALSE(export_output(workspace, id, OutputExport::Code));
        auto events = capture.events_of(target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_EQ(events[0].field("message"), "fail to export the output code as a file: no file path to export");

        // Drops the error of the first attempt, so the next check sees only what the two
        // successful exports report.
        capture.clear();
        workspace.active_notebook().working_dir = folder.path();
        EXPECT_TRUE(export_output(workspace, id, OutputExport::Code));
        EXPECT_TRUE(export_output(workspace, id, OutputExport::Dataset));
        EXPECT_TRUE(capture.events_of(target).empty());
        std::vector<std::string> extensions;
        for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
            extensions.push_back(entry.path().extension().string());
        // A directory iterator has no fixed order, so the extensions are sorted before they are
        // compared. The python block became a .py file and the empty table still gave a .csv file.
        std::sort(extensions.begin(), extensions.end());
        EXPECT_EQ(extensions, (std::vector<std::string> { ".csv", ".py" }));

        // The folder is set by now, so this failure can only come from the cell that has no
        // output, and the message changes accordingly.
        auto const missing = vela_notebook::notebook::CellId::now_v7();
        EXPECT_FALSE(export_output(workspace, missing, OutputExport::Dataset));
        events = capture.events_of(target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to export the output dataset as a file: cell output not found");
    }

    TEST(OutputExportMenu, ARefusedCodeCopyIsLoggedAndAMissingAnswerCopiesNothing)
    {
        Workspace workspace;
        auto& notebook = workspace.active_notebook();
        auto const answered = notebook.insert_cell(0, vela_notebook::cell::CellType::Chat);
        notebook.set_output(answered, output_of(Value("x"), "```js\n1\n```"));
        auto const silent = notebook.insert_cell(1, vela_notebook::cell::CellType::Chat);
        notebook.set_output(silent, output_of(Value("x")));
        // Left as constructed, it refuses a write with "no system clipboard".
        vela_notebook::clipboard::Clipboard refusing;

        tarn_core::trace::CaptureSink capture;
        // The cell without an answer goes first, on the refusing clipboard: any attempt to write
        // would be logged, so no event means that no write was tried. The single event further
        // down then belongs to the answered cell.
        copy_output_code(workspace, refusing, silent);
        EXPECT_TRUE(capture.events_of(target).empty());
        copy_output_code(workspace, refusing, answered);
        auto const events = capture.events_of(target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to extract the output code: no system clipboard");
    }

    // A workspace whose active notebook holds one cell of `type` with `output`, writing exports into `folder` when
    // given.
    Workspace workspace_with_output(CellId& id, CellType type, std::optional<Output> output,
        std::optional<std::filesystem::path> folder = std::nullopt)
    {
        Workspace workspace;
        auto& notebook = workspace.active_notebook();
        id = notebook.insert_cell(0, type);
        if (output)
            notebook.set_output(id, std::move(*output));
        // With no folder given the notebook has nowhere to write, which is how the failing cases
        // further down come about.
        notebook.working_dir = std::move(folder);
        return workspace;
    }

    TEST(OutputExportMenu, ShowsTheGroupsOfTheOutputAndTheKind)
    {
        struct Case {
            std::string_view name;
            CellType type;
            std::optional<Output> output;
            std::vector<std::string> entries;
        };
        Output failed;
        failed.data = ErrorText { "no data" };
        // Each group brings its own separator in front. Code hides the CSV entry even over a
        // table, as the first row shows. The Typst entries follow the kind of the cell and not its
        // output: they stay for an error and for no output, and come after the CSV entry when the
        // output is a table.
        Case const cases[] = {
            { "code over tabular data", CellType::Chat, output_of(Value(List {}), "```js\n1\n```"),
                { "---", "Copy the code", "Export the code" } },
            { "one fence mark only", CellType::Chat, output_of(Value("x"), "```js"), {} },
            { "a table", CellType::Sql, output_of(Value(List { Value(Dict()) })), { "---", "Export as CSV" } },
            { "an error of a Typst cell", CellType::Typst, failed,
                { "---", "Export as PDF", "Export as PNG", "Export as SVG" } },
            { "a Typst cell without an output", CellType::Typst, std::nullopt,
                { "---", "Export as PDF", "Export as PNG", "Export as SVG" } },
            { "a table of a Typst cell", CellType::Typst, output_of(Value(List {})),
                { "---", "Export as CSV", "---", "Export as PDF", "Export as PNG", "Export as SVG" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            CellId id;
            auto const seeded = workspace_with_output(id, c.type, c.output);
            LayoutHost host(component(OutputExportMenu, OutputExportMenuProps { .cell_type = c.type, .cell_id = id }),
                [&](LayoutSeed& seed) { seed.workspace = seeded; });
            // The menu is mounted by itself, without a dropdown around it, so its entries are read
            // from the page root. An output that fits no group leaves that list empty.
            EXPECT_EQ(menu_entries(host.page().page().root()), c.entries) << host.page().render_to_html();
        }
    }

    TEST(OutputExportMenu, ASuccessfulExportReloadsTheFolderTreesAndAFailureLogsOnce)
    {
        // `files` is the number expected in the folder after the export, and a `failure` of
        // nullopt marks a row that must succeed.
        struct Case {
            std::string_view name;
            CellType type;
            bool has_folder;
            std::string_view entry;
            std::size_t files;
            std::optional<std::string> failure;
        };
        Case const cases[] = {
            { "code into the folder", CellType::Chat, true, "Export the code", 1, std::nullopt },
            { "CSV into the folder", CellType::Sql, true, "Export as CSV", 1, std::nullopt },
            { "SVG into the folder", CellType::Typst, true, "Export as SVG", 1, std::nullopt },
            { "code without a folder", CellType::Chat, false, "Export the code", 0,
                "fail to export the output code as a file: no file path to export" },
            { "CSV without a folder", CellType::Sql, false, "Export as CSV", 0,
                "fail to export the output dataset as a file: no file path to export" },
            { "PDF without a folder", CellType::Typst, false, "Export as PDF", 0,
                "fail to export a PDF file: no file path to export" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            test_support::TemporaryFolder folder;
            CellId id;
            auto const table = Value(List { Value(Dict({ { "a", Value(1) } })) });
            // The CSV rows need a table without an answer text, since fence marks would bring up
            // the code entries in place of the CSV entry. The other rows share one SQL block,
            // which is what the code export writes.
            auto const output
                = c.entry == "Export as CSV" ? output_of(table) : output_of(Value("x"), "```sql\nSELECT 1\n```");
            auto seeded
                = workspace_with_output(id, c.type, output, c.has_folder ? std::optional(folder.path()) : std::nullopt);
            // In Typst markup this is a heading, so the Typst rows have a document to export.
            seeded.active_notebook().set_cell_input(
                id, vela_notebook::cell::CellInput::from_kind(c.type, "= Title").input);
            LayoutHost host(component(OutputExportMenu, OutputExportMenuProps { .cell_type = c.type, .cell_id = id }),
                [&](LayoutSeed& seed) { seed.workspace = seeded; });
            // Read before the click, as the test compares the id with its earlier value and
            // expects no particular one.
            auto const before = host.contexts().folder_tree_id.peek();
            tarn_core::trace::CaptureSink capture;
            auto* entry = host.page().page().find_by_text(c.entry);
            ASSERT_NE(entry, nullptr);
            // Reads the folder anew at each call, once while the export is held back and once
            // after it has run. The default iterator marks the end, so the distance is the number
            // of entries.
            auto const files_written = [&] {
                return static_cast<std::size_t>(std::distance(
                    std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()));
            };
            {
                // The export is written on a worker: until one has written it, nothing is written or reported.
                vela_engine::testing::WorkerGate gate(host.page(), 2);
                host.page().page().click(*entry);
                // Settling runs what the page itself has to do while the gate holds the workers,
                // so the checks below see the state between click and write.
                host.page().settle();
                EXPECT_EQ(files_written(), 0U);
                EXPECT_EQ(host.contexts().folder_tree_id.peek(), before);
                EXPECT_TRUE(capture.events_of(target).empty());
            }
            // Comes after the closing brace on purpose: the gate holds the workers back for as
            // long as it lives.
            vela_engine::testing::drain_workers(host.page());
            auto const events = capture.events_of(target);
            auto const files = files_written();
            // The folder exists in the failing rows too, but the notebook was never told of it, so
            // it has to stay empty.
            EXPECT_EQ(files, c.files);
            if (c.failure) {
                // Nothing was written, so the folder trees have no reason to reload and the id
                // keeps its value.
                EXPECT_EQ(host.contexts().folder_tree_id.peek(), before);
                ASSERT_EQ(events.size(), 1U);
                EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
                EXPECT_EQ(events[0].field("message"), *c.failure);
            } else {
                EXPECT_NE(host.contexts().folder_tree_id.peek(), before);
                EXPECT_TRUE(events.empty());
            }
        }
    }

    TEST(OutputExportMenu, ReadsAndExportsTheAuxiliaryNotebookWhileThePanelShowsIt)
    {
        test_support::TemporaryFolder active_folder;
        test_support::TemporaryFolder panel_folder;
        CellId id;
        // The active notebook holds the id with an answer; the panel's notebook holds it with a table.
        auto seeded
            = workspace_with_output(id, CellType::Chat, output_of(Value("x"), "```js\n1\n```"), active_folder.path());
        // The same id as in the active notebook, so only the open panel can decide which of the
        // two cells the menu reads.
        seeded.auxiliary.add_cell(id, vela_notebook::cell::Cell { vela_notebook::cell::ChatInput { "q" }, 0 });
        seeded.auxiliary.set_output(id, output_of(Value(List {})));
        seeded.auxiliary.working_dir = panel_folder.path();
        seeded.panel_open = true;
        LayoutHost host(
            component(OutputExportMenu, OutputExportMenuProps { .cell_type = CellType::Chat, .cell_id = id }),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        // The entries tell the notebooks apart: the active one would give the two code entries,
        // the panel's table gives CSV.
        EXPECT_EQ(menu_entries(host.page().page().root()), (std::vector<std::string> { "---", "Export as CSV" }));
        host.page().page().click(*host.page().page().find_by_text("Export as CSV"));
        vela_engine::testing::drain_workers(host.page());
        // Both notebooks have a folder of their own, so an export that went to the wrong one would
        // show up here as a file.
        EXPECT_TRUE(std::filesystem::is_empty(active_folder.path()));
        EXPECT_FALSE(std::filesystem::is_empty(panel_folder.path()));
    }

    // Each file of `folder` as "<extension>: <content>", sorted.
    std::vector<std::string> written_files(std::filesystem::path const& folder)
    {
        std::vector<std::string> files;
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            // Opened as binary, so line endings are compared as they were written.
            std::ifstream in(entry.path(), std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Names are left out: the lists from two folders can then be compared by kind and
            // content alone.
            files.push_back(entry.path().extension().string() + ": " + content);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // The menu hands its worker a copy of the one cell: that copy exports what the whole notebook exports, among
    // other cells with outputs of their own, and fails as it does for a cell it does not hold.
    TEST(OutputExportMenu, TheCopyAnExportReadsWritesWhatTheWholeNotebookWrites)
    {
        struct Case {
            std::string_view name;
            CellType type;
            Output output;
            OutputExport kind;
            std::size_t files;
        };
        Case const cases[] = {
            { "two code blocks", CellType::Chat, output_of(Value("x"), "```js\n1\n```\n```sql\nSELECT 2\n```"),
                OutputExport::Code, 2 },
            { "a table", CellType::Sql,
                output_of(Value(List { Value(Dict({ { "a", Value(1) } })), Value(Dict({ { "a", Value(2) } })) })),
                OutputExport::Dataset, 1 },
            { "a Typst document", CellType::Typst, output_of(Value("x")), OutputExport::Svg, 1 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            test_support::TemporaryFolder whole_folder;
            test_support::TemporaryFolder copy_folder;
            vela_notebook::notebook::Notebook notebook;
            // These cells hold a column `b`, which no case uses, so an export that picked the
            // wrong cell would differ in content.
            for (std::size_t other = 0; other < 3; ++other) {
                auto const id = notebook.insert_cell(other, CellType::Sql);
                notebook.set_output(id, output_of(Value(List { Value(Dict({ { "b", Value(3) } })) })));
            }
            // Inserted at 1 and so placed among the others, where neither the first nor the last
            // cell would do in its stead.
            auto const id = notebook.insert_cell(1, c.type);
            notebook.set_cell_input(id, vela_notebook::cell::CellInput::from_kind(c.type, "= Title").input);
            notebook.set_output(id, c.output);
            notebook.working_dir = whole_folder.path();

            auto copy = notebook_for_export(notebook, id);
            // Of the four cells only the exported one is in the copy, while the notebook id and
            // the folder are carried over from the original.
            EXPECT_EQ(copy.cell_order(), (std::vector<CellId> { id }));
            EXPECT_EQ(copy.notebook_id, notebook.notebook_id);
            EXPECT_EQ(copy.working_dir, notebook.working_dir);
            ASSERT_NE(copy.find_output(id), nullptr);
            // Redirected after the check above, so that the two exports do not mix in one folder
            // and can be compared.
            copy.working_dir = copy_folder.path();
            Workspace whole;
            whole.active_notebook() = notebook;
            Workspace copied;
            copied.active_notebook() = copy;
            EXPECT_TRUE(export_output(whole, id, c.kind));
            EXPECT_TRUE(export_output(copied, id, c.kind));
            auto const files = written_files(whole_folder.path());
            // Without the count, two exports that both wrote nothing would pass as equal. The chat
            // row expects two files, one for each block.
            EXPECT_EQ(files.size(), c.files);
            EXPECT_EQ(written_files(copy_folder.path()), files);
        }

        vela_notebook::notebook::Notebook notebook;
        // The path is there to show that it is copied even when the cell is not found; the export
        // below ends at the missing cell.
        notebook.file_path = "/nowhere/notes.vela";
        auto const missing = CellId::now_v7();
        auto const copy = notebook_for_export(notebook, missing);
        EXPECT_EQ(copy.file_path, notebook.file_path);
        // An unknown id gives a notebook without cells and not an error; the failure comes later,
        // from the export itself.
        EXPECT_TRUE(copy.cells().empty());
        Workspace copied;
        copied.active_notebook() = copy;
        tarn_core::trace::CaptureSink capture;
        EXPECT_FALSE(export_output(copied, missing, OutputExport::Pdf));
        auto const events = capture.events_of(target);
        ASSERT_EQ(events.size(), 1U);
        // The PDF export misses the cell, whereas the dataset export above misses the cell's
        // output: a Typst document is made without needing an output.
        EXPECT_EQ(events[0].field("message"), "fail to export a PDF file: cell not found");
    }

    // The menu closes at the click while the export is written: what it wrote is still reported.
    TEST(OutputExportMenu, AnExportOutlivesItsMenu)
    {
        test_support::TemporaryFolder folder;
        CellId id;
        auto const seeded = workspace_with_output(
            id, CellType::Sql, output_of(Value(List { Value(Dict({ { "a", Value(1) } })) })), folder.path());
        // Controls whether the menu is mounted, so the test can take it away while the export is
        // still waiting.
        reactive::Signal<bool> shown(true);
        LayoutHost host(component(vela_engine::testing::Mounted,
                            vela_engine::testing::MountedProps { .shown = shown,
                                .child = component(OutputExportMenu,
                                    OutputExportMenuProps { .cell_type = CellType::Sql, .cell_id = id }) }),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        auto const before = host.contexts().folder_tree_id.peek();
        {
            // Holding the workers makes the order certain: the menu is gone before the export can
            // run, whatever the speed of the machine.
            vela_engine::testing::WorkerGate gate(host.page(), 2);
            host.page().page().click(*host.page().page().find_by_text("Export as CSV"));
            shown.set(false);
            host.page().settle();
            // Confirms that the menu is really unmounted while the gate still holds; otherwise the
            // test would show nothing about an export without its menu.
            ASSERT_EQ(host.page().page().find_by_text("Export as CSV"), nullptr);
        }
        vela_engine::testing::drain_workers(host.page());
        EXPECT_FALSE(std::filesystem::is_empty(folder.path()));
        EXPECT_NE(host.contexts().folder_tree_id.peek(), before) << "the folder trees reload";
    }

    TEST(OutputExportMenu, CopyPutsTheCodeOfTheBlocksOnTheClipboard)
    {
        struct Case {
            std::string_view name;
            std::string raw_text;
            std::string code;
        };
        // The prose and the language names are left out, and the blocks are joined with an empty
        // line: "1\n", then "\n\n", then "2\n" gives "1\n\n\n2\n". In the second row six backticks
        // count as two marks, so the entry is offered, but they enclose no block and the code is
        // empty.
        Case const cases[] = {
            { "two blocks", "a\n```js\n1\n```\nb\n```sql\n2\n```", "1\n\n\n2\n" },
            { "two marks that form no block", "`````` text", "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            CellId id;
            auto const seeded = workspace_with_output(id, CellType::Chat, output_of(Value("x"), c.raw_text));
            auto record = std::make_shared<vela_engine::testing::ClipboardLog>();
            LayoutHost host(
                component(OutputExportMenu, OutputExportMenuProps { .cell_type = CellType::Chat, .cell_id = id }),
                [&](LayoutSeed& seed) {
                    seed.workspace = seeded;
                    seed.clipboard = vela_engine::testing::recording_clipboard(record);
                });
            host.page().page().click(*host.page().page().find_by_text("Copy the code"));
            host.page().settle();
            // Exactly one write is expected in both rows, so empty code still reaches the
            // clipboard. The HTML member stays empty because code is copied as plain text.
            EXPECT_EQ(record->writes, (std::vector<vela_engine::testing::ClipboardWrite> { { "", c.code } }));
        }
    }

} // namespace
} // namespace vela_engine::view::notebook::action
