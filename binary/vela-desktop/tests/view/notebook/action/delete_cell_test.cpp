/*
 * Checks that deleting a cell can still be confirmed when the locale has no texts for the dialog.
 * One test looks at the built dialog alone; the other hands such a dialog to the confirming task,
 * answers it through the fake desktop services and reads the result from the workspace signal. The
 * test runs the manual loop itself, once to bring the message up and once more after the answer.
 */
#include "vela_engine/view/notebook/action/delete_cell.hpp"

#include "support/locale_files.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/builtin_evaluators.hpp>
#include <vela_notebook/cell/dispatch.hpp>

#include <platform/reactive/manual_loop.hpp>
#include <platform/webview/fake_desktop_services.hpp>

#include <gtest/gtest.h>

namespace vela_engine::view::notebook::action {
namespace {

    using platform::webview::MessageAnswer;
    using platform::webview::MessageButtons;
    using vela_notebook::workspace::Workspace;

    TEST(DeleteCell, TheDialogKeepsEmptyTextsWhereTheLocaleLacksThem)
    {
        // With nothing taken out of the locale the title is found, which shows that the empty
        // texts below come from the removed entry and not from a lookup that finds nothing.
        auto const translated
            = vela_engine::view::notebook::action::delete_cell_dialog(vela_engine::testing::english_without({}));
        EXPECT_EQ(translated.title, "Delete the cell");
        auto const dialog = vela_engine::view::notebook::action::delete_cell_dialog(
            vela_engine::testing::english_without({ "delete-cell-dialog =" }));
        EXPECT_EQ(dialog.title, "");
        EXPECT_EQ(dialog.description, "");
        EXPECT_EQ(dialog.level, vela_engine::extension::message::MessageLevel::Warning);
        EXPECT_EQ(dialog.buttons, MessageButtons::OkCancel);
    }

    TEST(DeleteCell, ADialogWithoutTextsStillDeletesTheLastCellOnOk)
    {
        reactive::ManualLoop loop;
        platform::webview::FakeDesktopServices services;
        platform::webview::Desktop desktop { loop, services, platform::webview::WindowStatus {} };
        vela_notebook::cell::EvaluationService evaluations { vela_notebook::cell::EvaluatorRegistry() };
        Workspace seeded;
        // The sole cell of the notebook, so its deletion must leave the notebook empty.
        auto const id = seeded.active_notebook().insert_cell(0, vela_notebook::cell::CellType::Raw);
        Signal<Workspace> workspace(seeded);

        auto dialog = vela_engine::view::notebook::action::delete_cell_dialog(
            vela_engine::testing::english_without({ "delete-cell-dialog =" }));
        auto task = vela_engine::view::notebook::action::confirm_delete_cell(
            desktop, std::move(dialog), workspace, evaluations, id);
        task.start([] {});
        loop.run_pending();
        ASSERT_EQ(services.open_messages().size(), 1U);
        EXPECT_EQ(services.open_messages()[0].title, "");
        ASSERT_TRUE(services.answer_message(MessageAnswer::Ok));
        loop.run_pending();
        ASSERT_TRUE(task.done());
        // Order and cell map are checked separately: a cell dropped from just one would leave an
        // id without a cell or a cell without a place.
        EXPECT_TRUE(workspace.peek().active_notebook().cell_order().empty());
        EXPECT_TRUE(workspace.peek().active_notebook().cells().empty());
    }

} // namespace
} // namespace vela_engine::view::notebook::action
