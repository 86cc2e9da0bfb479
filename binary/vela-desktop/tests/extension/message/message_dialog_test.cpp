/*
 * Drives message boxes and the clear-all confirmation over a fake desktop whose loop runs when the
 * test says so. A test starts a task, runs the loop so that the box opens, answers it through the
 * fake services, and runs the loop again before it reads the result. Clearing has two stages:
 * `clear_all_or_ask` either clears the notebook at once or leaves it alone and reports that a
 * confirmation is needed. In the second case a translated dialog is shown, and a callback does the
 * reset if the user agrees.
 */
#include "vela_engine/extension/message/message_dialog.hpp"

#include "support/locale_files.hpp"
#include "support/notebook_flags.hpp"

#include <vela_engine/extension/message/clear_all.hpp>

#include <platform/reactive/manual_loop.hpp>
#include <platform/webview/fake_desktop_services.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::webview::MessageAnswer;
using platform::webview::MessageButtons;
using platform::webview::MessageKind;
using vela_engine::extension::message::MessageDialog;
using vela_engine::extension::message::MessageLevel;
using vela_notebook::notebook::Notebook;
using vela_notebook::notebook::NotebookFlag;

// A desktop over fake services on a loop the test drives.
struct DesktopHarness {
    // The loop and the services must stay declared before `desktop`: members are built in this
    // order, and `desktop` takes both in its initializer. They are also destroyed after it.
    platform::reactive::ManualLoop loop;
    platform::webview::FakeDesktopServices services;
    platform::webview::Desktop desktop { loop, services, platform::webview::WindowStatus {} };
};

// Starts `task` and keeps it alive; its result is read once it has finished.
template<typename T> struct Started {
    // The task is moved into the member before it starts, so it runs on the object that stays in
    // place until the test ends.
    explicit Started(platform::reactive::Task<T> started)
        : task(std::move(started))
    {
        // The completion callback does nothing, because the tests poll `task.done()` instead.
        task.start([] {});
    }
    platform::reactive::Task<T> task;
};

TEST(ShowMessage, OkAndYesConfirmAndEveryOtherAnswerDoesNot)
{
    struct Case {
        MessageAnswer answer;
        bool confirmed;
    };
    Case const cases[] = {
        { MessageAnswer::Ok, true },
        { MessageAnswer::Yes, true },
        { MessageAnswer::Cancel, false },
        { MessageAnswer::No, false },
        { MessageAnswer::Closed, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // A fresh harness for each case keeps earlier boxes out, so index 0 is this case's box.
        DesktopHarness harness;
        Started shown(vela_engine::extension::message::show_message(
            harness.desktop, MessageDialog { "Caption", "Text", MessageLevel::Error, MessageButtons::YesNo }));
        harness.loop.run_pending();
        ASSERT_EQ(harness.services.open_messages().size(), 1U);
        // Takes a copy, so the checks below do not depend on a list that may change once the box
        // is answered.
        auto const request = harness.services.open_messages()[0];
        EXPECT_EQ(request.title, "Caption");
        EXPECT_EQ(request.text, "Text");
        EXPECT_EQ(request.kind, MessageKind::Error);
        EXPECT_EQ(request.buttons, MessageButtons::YesNo);
        // The task must wait for the user: with the box open and no answer given, it is not
        // finished.
        EXPECT_FALSE(shown.task.done());
        ASSERT_TRUE(harness.services.answer_message(c.answer));
        harness.loop.run_pending();
        ASSERT_TRUE(shown.task.done());
        EXPECT_EQ(shown.task.result(), c.confirmed);
    }
}

// Both boxes are open before either is answered. Cancel goes to "first" and finishes that task
// alone with false; Ok then goes to "second" and gives true. Mixed-up answers would swap the two
// results.
TEST(ShowMessage, TwoBoxesAtOnceEachGetTheirOwnAnswer)
{
    DesktopHarness harness;
    Started first(vela_engine::extension::message::show_message(harness.desktop, MessageDialog { "first", "" }));
    Started second(vela_engine::extension::message::show_message(harness.desktop, MessageDialog { "second", "" }));
    harness.loop.run_pending();
    ASSERT_EQ(harness.services.open_messages().size(), 2U);
    ASSERT_TRUE(harness.services.answer_message(MessageAnswer::Cancel)); // the older box: "first"
    harness.loop.run_pending();
    ASSERT_TRUE(first.task.done());
    EXPECT_FALSE(second.task.done());
    ASSERT_TRUE(harness.services.answer_message(MessageAnswer::Ok));
    harness.loop.run_pending();
    EXPECT_FALSE(first.task.result());
    EXPECT_TRUE(second.task.result());
}

// Has flags but no cells, for the case where a modified notebook still has nothing worth asking
// about.
Notebook empty_notebook(std::uint8_t flags)
{
    Notebook notebook;
    vela_engine::testing::set_notebook_flags(notebook, flags);
    return notebook;
}

// The file path and the working directory are both filled in because clearing treats them
// differently: it drops the first and keeps the second.
Notebook notebook_with_cells(std::uint8_t flags)
{
    Notebook notebook;
    notebook.insert_cell(0, vela_notebook::cell::CellType::Markdown);
    notebook.file_path = "/work/notes.vela";
    notebook.working_dir = "/work";
    // Set last, so that neither the inserted cell nor the paths can alter the flags afterwards.
    vela_engine::testing::set_notebook_flags(notebook, flags);
    return notebook;
}

TEST(ClearAll, AsksFirstOnlyForCellsThatAreModifiedOrEvaluating)
{
    struct Case {
        std::string_view name;
        Notebook notebook;
        bool asks;
    };
    // Asking takes two things: at least one cell, and the Modified or the Evaluating flag.
    // ReadOnly does not count, and Modified without cells clears at once.
    Case const cases[] = {
        { "cells, unmodified", notebook_with_cells(0), false },
        { "cells, read-only", notebook_with_cells(static_cast<std::uint8_t>(NotebookFlag::ReadOnly)), false },
        { "cells, modified", notebook_with_cells(static_cast<std::uint8_t>(NotebookFlag::Modified)), true },
        { "cells, evaluating", notebook_with_cells(static_cast<std::uint8_t>(NotebookFlag::Evaluating)), true },
        { "no cells, modified", empty_notebook(static_cast<std::uint8_t>(NotebookFlag::Modified)), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so `c.notebook` remains the untouched state to compare with.
        auto notebook = c.notebook;
        auto const outcome = vela_engine::extension::message::clear_all_or_ask(notebook);
        if (c.asks) {
            // While the answer is pending nothing may have changed yet, since the user can still
            // cancel.
            EXPECT_EQ(outcome, vela_engine::extension::message::ClearAll::NeedsConfirmation);
            EXPECT_EQ(notebook.cell_order(), c.notebook.cell_order());
            EXPECT_EQ(notebook.file_path, c.notebook.file_path);
            EXPECT_EQ(notebook.flags(), c.notebook.flags());
            continue;
        }
        // Clearing detaches the notebook from its file and lifts the read-only flag, but stays in
        // the same working directory.
        EXPECT_EQ(outcome, vela_engine::extension::message::ClearAll::Done);
        EXPECT_TRUE(notebook.cell_order().empty());
        EXPECT_EQ(notebook.file_path, std::nullopt);
        EXPECT_FALSE(notebook.has(NotebookFlag::ReadOnly));
        EXPECT_EQ(notebook.working_dir, c.notebook.working_dir);
    }
}

TEST(ClearAll, TheConfirmationResetsTheActiveNotebookOnlyOnOk)
{
    struct Case {
        MessageAnswer answer;
        bool reset;
    };
    Case const cases[] = {
        { MessageAnswer::Ok, true },
        { MessageAnswer::Cancel, false },
        { MessageAnswer::Closed, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        DesktopHarness harness;
        // Evaluating serves twice here: it forces the confirmation, and it shows at the end that a
        // reset leaves this flag set.
        auto notebook = notebook_with_cells(static_cast<std::uint8_t>(NotebookFlag::Evaluating));
        ASSERT_EQ(vela_engine::extension::message::clear_all_or_ask(notebook),
            vela_engine::extension::message::ClearAll::NeedsConfirmation);
        auto dialog = vela_engine::extension::message::clear_all_dialog(
            vela_engine::testing::translator_of(vela_engine::testing::shipped_bundles(),
                platform::fluent::LanguageIdentifier::parse("en-US").release_value()));
        // The callback holds `notebook` by reference. That is sound because `notebook` is declared
        // before `confirming` and so outlives the task.
        Started confirming(vela_engine::extension::message::confirm_clear_all(
            harness.desktop, std::move(dialog), [&] { notebook.reset(); }));
        harness.loop.run_pending();
        ASSERT_EQ(harness.services.open_messages().size(), 1U);
        EXPECT_EQ(harness.services.open_messages()[0].kind, MessageKind::Warning);
        EXPECT_EQ(harness.services.open_messages()[0].buttons, MessageButtons::OkCancel);
        EXPECT_FALSE(harness.services.open_messages()[0].title.empty());
        ASSERT_TRUE(harness.services.answer_message(c.answer));
        harness.loop.run_pending();
        ASSERT_TRUE(confirming.task.done());
        // On Ok the cells and the path are both gone. On Cancel or Closed both remain, so
        // `empty()` is false and `has_value()` is true.
        EXPECT_EQ(notebook.cell_order().empty(), c.reset);
        EXPECT_EQ(notebook.file_path.has_value(), !c.reset);
        // Evaluation stays flagged until its pending results are drained.
        EXPECT_TRUE(notebook.has(NotebookFlag::Evaluating));
    }
}

TEST(ClearAll, TheDialogKeepsWhatTranslatesAndLeavesTheRestEmpty)
{
    // The pattern includes the text as well as the key, because other messages have a title too,
    // such as `open-file-dialog.title`.
    auto const without_title = vela_engine::extension::message::clear_all_dialog(
        vela_engine::testing::english_without({ "    .title = Clear the notebook" }));
    EXPECT_EQ(without_title.title, "");
    EXPECT_EQ(without_title.description, "The notebook has changes or running cells. Clear all of its cells anyway?");
    EXPECT_EQ(without_title.level, MessageLevel::Warning);
    // Each text falls back on its own: above, a missing title left the description intact; here
    // both are empty, and a dialog still comes back.
    auto const without_any = vela_engine::extension::message::clear_all_dialog(
        [](std::string_view) -> tarn_core::Result<std::string> { return tarn_core::error::Error("no bundle"); });
    EXPECT_EQ(without_any.title, "");
    EXPECT_EQ(without_any.description, "");
}

} // namespace
