/*
 * Checks how a Typst cell gets from its source and context to an SVG text or an error with a
 * place. Context entries are first filtered and renamed into the cell's input; the evaluator then
 * compiles the source and records the outcome in the CellMessage it is given. The later tests go
 * through the outer layers as well: a cell read from a file by a notebook, the wrapper that
 * returns a cell::Output, and the registry entry. The evaluator tests run real compiles, so their
 * expected errors hold the engine's exact wording and positions.
 */
#include "vela_notebook/typst/evaluator.hpp"

#include "cell/context_hooks.hpp"
#include "typst/typst_fixture.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <stop_token>
#include <thread>

namespace {

using namespace vela_notebook;
using namespace vela_notebook::typst;

// The expected flag is the dark theme or else the cell's own entry, which counts only when it is a
// boolean true. With the light theme, the text "true" therefore gives false.
TEST(TypstDisplayMetadata, TheDarkThemeTurnsDarkModeOnAndTheLightOneKeepsTheCells)
{
    struct Case {
        char const* name;
        bool dark_theme;
        std::optional<value::Value> cell_dark_mode;
        bool expected;
    };
    Case const cases[] = {
        { "dark theme over a cell saying false", true, value::Value(false), true },
        { "dark theme, nothing said", true, std::nullopt, true },
        { "light theme keeps the cell's true", false, value::Value(true), true },
        { "light theme, cell false", false, value::Value(false), false },
        { "light theme, a text is no flag", false, value::Value(std::string("true")), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        value::Dict context;
        // With no value the key stays out of the context altogether, which keeps "nothing said" a
        // different case from an explicit false.
        if (c.cell_dark_mode)
            context.insert("dark_mode", *c.cell_dark_mode);
        EXPECT_EQ(typst_display_metadata(context, c.dark_theme).dark_mode, c.expected);
    }
}

// Pins both the renaming and the merging: canvas_width arrives as page_width, file_path as
// main_path, and dark_mode keeps its name, while working_dir is not taken over. The input's
// context is updated in place, so origin, which neither call mentions, survives both.
TEST(TypstContext, MovesTheThreeEntriesOfTheirKindsOnly)
{
    cell::TypstInput input;
    // A width is set beforehand so that a rejected canvas_width shows up as an unchanged 300pt and
    // not merely as a missing entry.
    input.context.insert("page_width", value::Value(std::string("300pt")));
    input.context.insert("origin", value::Value(std::string("/docs/a.typ")));

    value::Dict context;
    context.insert("canvas_width", value::Value(std::int64_t { 640 })); // a number: dropped, the width stays
    context.insert("file_path", value::Value(std::string("/docs/paper/main.typ")));
    context.insert("dark_mode", value::Value(true));
    context.insert("working_dir", value::Value(std::string("/docs")));
    apply_typst_context(input, std::move(context));

    value::Dict expected;
    expected.insert("page_width", value::Value(std::string("300pt")));
    expected.insert("origin", value::Value(std::string("/docs/a.typ")));
    expected.insert("main_path", value::Value(std::string("/docs/paper/main.typ")));
    expected.insert("dark_mode", value::Value(true));
    EXPECT_EQ(input.context, expected);

    // This second context has no file_path, yet main_path is still expected afterwards: an absent
    // entry leaves the earlier value alone. The width is now a text, so 12cm replaces 300pt.
    value::Dict later;
    later.insert("canvas_width", value::Value(std::string("12cm")));
    later.insert("dark_mode", value::Value(std::string("yes"))); // a text: dropped, the flag stays
    apply_typst_context(input, std::move(later));
    expected.insert("page_width", value::Value(std::string("12cm")));
    EXPECT_EQ(input.context, expected);
}

TEST(TypstEvaluator, RunsTheResolvedSourceAndRecordsTheRun)
{
    // Compiling this source would panic, so a successful result proves that the message's
    // resolved_source was used in its place.
    cell::TypstInput input { "#panic(\"the unresolved source ran\")", {}, {} };
    auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    // Starts from false so that the true expected below can only have been set by the evaluation.
    message.success = false;
    message.resolved_source = "= Resolved";
    auto svg = evaluate_typst(input, message);
    ASSERT_FALSE(svg.is_error()) << svg.error().to_string();
    ASSERT_TRUE(svg.value().if_string() != nullptr);
    EXPECT_NE(svg.value().if_string()->find("<svg"), std::string::npos);
    EXPECT_TRUE(message.success);
    EXPECT_GT(message.elapsed.count(), 0);

    auto failed_message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    auto failed = evaluate_typst(cell::TypstInput { "#let x = (\nHello #foo", {}, {} }, failed_message);
    ASSERT_TRUE(failed.is_error());
    // The place counts the cell's own lines, not those of the page set-up put before them.
    EXPECT_EQ(failed.error().to_string(), "unclosed delimiter at line 1, column 10");
    EXPECT_FALSE(failed_message.success);
}

// The evaluation blocks this thread, so the stop request has to come from a second one. The
// message carries the stop token into the compile, and a cancelled run must leave success false.
TEST(TypstEvaluator, StopsTheCompileWhenTheRunIsCancelled)
{
    // Declared before the thread that captures it by reference: the jthread is destroyed first and
    // joins there, so the stop source outlives its use.
    std::stop_source cancel;
    std::jthread const canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.request_stop();
    });
    auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    message.stop = cancel.get_token();
    auto cancelled = evaluate_typst(
        cell::TypstInput { "#for i in range(100000) { for j in range(100000) { } }", {}, {} }, message);
    ASSERT_TRUE(cancelled.is_error());
    EXPECT_EQ(cancelled.error().to_string(), "the compile was cancelled");
    EXPECT_FALSE(message.success);
}

// The test never sets a folder itself: the import of style.typ can only be found through what
// read_file stored with the cell.
TEST(TypstEvaluator, CompilesACellReadFromAFileInThatFilesFolder)
{
    typst::testing::TemporaryFolder folder;
    typst::testing::write_file(folder.path() / "paper" / "style.typ", "#let title = [Results]\n");
    typst::testing::write_file(folder.path() / "paper" / "broken.typ", "#let title = [Results]\n#let table = (\n");
    typst::testing::write_file(folder.path() / "paper" / "main.typ", "#import \"style.typ\": title\n= #title\n");
    notebook::Notebook notebook;
    TARN_ASSERT_OK(notebook.read_file(folder.path() / "paper" / "main.typ"));
    ASSERT_EQ(notebook.cell_order().size(), 1u);
    auto const* typst = notebook.cells().at(notebook.cell_order().front()).input.get_if<cell::TypstInput>();
    ASSERT_NE(typst, nullptr);

    auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
    auto svg = evaluate_typst(*typst, message);
    EXPECT_FALSE(svg.is_error()) << svg.error().to_string();

    // An error in a neighbour names it; one in the cell's own text gives the cell's line and column.
    struct Case {
        std::string source;
        std::string message;
    };
    Case const cases[] = {
        { "#import \"broken.typ\": title\n", "unclosed delimiter at line 2, column 14 of broken.typ" },
        { "ok\n#import \"missing.typ\"\n",
            "file not found (searched at " + (folder.path() / "paper" / "missing.typ").string()
                + ") at line 2, column 9" },
        { "= A\n#let x = (", "unclosed delimiter at line 2, column 10" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        // Copies the cell read from the file and replaces only its source, so the edited text is
        // still compiled in the folder of main.typ.
        auto edited = *typst;
        edited.source = c.source;
        auto failed_message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
        auto failed = evaluate_typst(edited, failed_message);
        ASSERT_TRUE(failed.is_error());
        EXPECT_EQ(failed.error().to_string(), c.message);
    }
}

// A failed compile still counts as completed: the error travels inside the Output, next to the
// flag, so a caller must look at is_error() and not at completed to tell the two apart.
TEST(TypstEvaluator, GivesTheDispatchACompletedOutput)
{
    struct Case {
        char const* source;
        bool error;
    };
    Case const cases[] = { { "#unknown", true }, { "Hello", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        cell::CellInput input(cell::TypstInput { c.source, {}, {} });
        auto message = cell::CellMessage::prepare(tarn_core::uuid::Uuid::now_v7());
        auto const output = evaluate_typst_cell(input, message);
        EXPECT_TRUE(output.completed);
        // Must stop the test on a mismatch, since the branches below dereference either the error
        // text or the value according to the expected outcome.
        ASSERT_EQ(output.is_error(), c.error);
        if (c.error) {
            EXPECT_EQ(*output.error_text(), "unknown variable: unknown at line 1, column 2");
        } else {
            ASSERT_NE(output.value(), nullptr);
            ASSERT_NE(output.value()->if_string(), nullptr);
            EXPECT_NE(output.value()->if_string()->find("<svg"), std::string::npos);
        }
    }
}

// The context goes through the general update_cell_context here and not through
// apply_typst_context, and must come out filtered the same way: canvas_width becomes page_width
// and the unrelated x is dropped.
TEST(TypstEvaluator, RegistersItsThreadAndContextHandOver)
{
    cell::EvaluatorRegistry registry;
    register_typst_evaluator(registry);
    auto const entry = registry.entry(cell::InputKind::Typst);
    cell::CellInput input(cell::TypstInput { "= Title", {}, {} });
    value::Dict context;
    context.insert("canvas_width", value::Value(std::string("10cm")));
    context.insert("x", value::Value(std::int64_t { 1 }));
    cell::update_cell_context(input, std::move(context));

    EXPECT_EQ(entry.evaluation, cell::Evaluation::Thread);
    value::Dict expected;
    expected.insert("page_width", value::Value(std::string("10cm")));
    EXPECT_EQ(input.get_if<cell::TypstInput>()->context, expected);
}

} // namespace
