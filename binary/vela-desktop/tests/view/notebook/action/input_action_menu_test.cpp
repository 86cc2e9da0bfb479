/*
 * Drives the menu of a cell's input in a rendered layout. The tests that click seed a workspace,
 * mount the menu, find an entry by its text, settle the page and then read the outcome from the
 * workspace signal, the clipboard log or the captured trace events. Flags reach the menu twice, as
 * props and in the seeded cell, and those tests keep the two equal.
 */
#include "vela_engine/view/notebook/action/input_action_menu.hpp"

#include "support/layout_host.hpp"
#include "support/menu_entries.hpp"
#include "support/recording_clipboard.hpp"

#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vela_engine::view::notebook::action {
namespace {

    using vela_engine::testing::ClipboardLog;
    using vela_engine::testing::ClipboardWrite;
    using vela_engine::testing::LayoutHost;
    using vela_engine::testing::menu_entries;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::notebook::action::InputActionMenu;
    using vela_engine::view::notebook::action::InputActionMenuProps;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // One bit of a cell's flags, the one Unfold clears: a cell seeded with 1 reads 0 after the
    // click.
    constexpr std::uint8_t folded = 1;
    // Captured events are filtered by this target, so traces of other modules do not change the
    // counts.
    constexpr std::string_view target = "vela_engine::view::notebook::action";

    // A workspace whose active notebook holds one unmodified raw cell of `source`, with the cell's `flags`.
    Workspace workspace_with_cell(CellId& id, std::string source, std::uint8_t flags)
    {
        Workspace workspace;
        auto& notebook = workspace.active_notebook();
        id = notebook.append_cell(
            vela_notebook::cell::Cell { vela_notebook::cell::RawInput { std::move(source) }, flags });
        // Cleared after the append, so that a Modified flag seen later can be put down to the
        // clicked entry and not to the seeding.
        notebook.clear(NotebookFlag::Modified);
        return workspace;
    }

    // The fold matters only where the cell may change: a folded cell that is not editable offers
    // the copy alone, without Unfold.
    TEST(InputActionMenu, OffersUnfoldAndEditOnlyWhereTheCellMayChange)
    {
        struct Case {
            std::string_view name;
            bool editable;
            std::uint8_t flags;
            std::vector<std::string> entries;
        };
        // The separator belongs to Unfold. The editable, folded row has it after Unfold; the
        // editable, unfolded row loses both and starts with Edit.
        Case const cases[] = {
            { "not editable, folded", false, folded, { "Copy the source" } },
            { "editable, folded", true, folded, { "Unfold", "---", "Edit", "Copy the source" } },
            { "editable, unfolded", true, 0, { "Edit", "Copy the source" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // The fresh id names no cell of the host's workspace, so the entries have to follow
            // from the props alone.
            LayoutHost host(component(InputActionMenu,
                InputActionMenuProps { .editable = c.editable, .cell_id = CellId::now_v7(), .cell_flags = c.flags }));
            auto* menu = host.page().query("div.dropdown");
            ASSERT_NE(menu, nullptr) << host.page().render_to_html();
            // An exact comparison: the three trailing spaces are part of the expected attribute.
            EXPECT_EQ(menu->attribute("class"), "dropdown is-active   ");
            EXPECT_EQ(menu_entries(*menu), c.entries);
        }
    }

    TEST(InputActionMenu, UnfoldMarksTheNotebookModifiedAndEditOpensTheEditorOnly)
    {
        CellId id;
        auto const seeded = workspace_with_cell(id, "text", folded);
        LayoutHost host(
            component(InputActionMenu, InputActionMenuProps { .editable = true, .cell_id = id, .cell_flags = folded }),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        auto const workspace = host.contexts().workspace;

        host.page().page().click(*host.page().page().find_by_text("Unfold"));
        host.page().settle();
        auto const& unfolded = workspace.peek().active_notebook();
        EXPECT_EQ(unfolded.cells().at(id).flags, 0);
        EXPECT_TRUE(unfolded.has(NotebookFlag::Modified));

        // Unfold has just set the flag. Without this reset the last check could not tell whether
        // Edit sets it too.
        workspace.update([](Workspace& open) { open.active_notebook().clear(NotebookFlag::Modified); });
        host.page().page().click(*host.page().page().find_by_text("Edit"));
        host.page().settle();
        // Peeked again instead of reusing `unfolded`, so the checks do not depend on a reference
        // taken before the update and the second click.
        auto const& editing = workspace.peek().active_notebook();
        // Comparing the whole value also shows that the fold bit stays clear. Opening the editor
        // alone does not count as a change, hence no Modified flag below.
        EXPECT_EQ(editing.cells().at(id).flags, static_cast<std::uint8_t>(CellFlag::Editing));
        EXPECT_FALSE(editing.has(NotebookFlag::Modified));
    }

    TEST(InputActionMenu, CopiesTheSourceAsPlainTextOrLogsTheRefusalOnce)
    {
        struct Case {
            std::string_view name;
            std::string source;
            std::optional<std::string> refusal;
        };
        // An empty source is still written, as an empty text, and not skipped. A set `refusal`
        // makes the recording clipboard turn the write down with that message.
        Case const cases[] = {
            { "a source", "SELECT 1;", std::nullopt },
            { "an empty source", "", std::nullopt },
            { "a refused copy", "x", "the clipboard is busy" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            CellId id;
            auto const seeded = workspace_with_cell(id, c.source, 0);
            auto record = std::make_shared<ClipboardLog>();
            record->refusal = c.refusal;
            LayoutHost host(
                component(InputActionMenu, InputActionMenuProps { .editable = false, .cell_id = id, .cell_flags = 0 }),
                [&](LayoutSeed& seed) {
                    seed.workspace = seeded;
                    seed.clipboard = vela_engine::testing::recording_clipboard(record);
                });
            // Created once the host is mounted, so the events read below belong to the click and
            // not to the mounting.
            tarn_core::trace::CaptureSink capture;
            host.page().page().click(*host.page().page().find_by_text("Copy the source"));
            host.page().settle();
            auto const events = capture.events_of(target);
            if (c.refusal) {
                EXPECT_TRUE(record->writes.empty());
                // An assertion that ends the test here, because the next lines read the first
                // event.
                ASSERT_EQ(events.size(), 1U);
                EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
                EXPECT_EQ(events[0].field("message"), "fail to copy cell source to clipboard: " + *c.refusal);
            } else {
                // The first member, which the output menu fills with HTML, stays empty for a
                // source: "SELECT 1;" is recorded as an empty string and "SELECT 1;".
                EXPECT_EQ(record->writes, (std::vector<ClipboardWrite> { { "", c.source } }));
                EXPECT_TRUE(events.empty());
            }
            // Copied or refused, the notebook must equal the seeded one.
            EXPECT_EQ(host.contexts().workspace.peek().active_notebook(), seeded.active_notebook());
        }
    }

    TEST(InputActionMenu, ActsOnTheAuxiliaryNotebookWhileThePanelShowsIt)
    {
        CellId id;
        auto seeded = workspace_with_cell(id, "active", folded);
        // The same id in the panel's notebook: while the panel is open, that copy is the one acted on.
        seeded.auxiliary.add_cell(id, vela_notebook::cell::Cell { vela_notebook::cell::RawInput { "aux" }, folded });
        // This flag decides which notebook the click reaches; the id alone cannot, as both
        // notebooks hold it.
        seeded.panel_open = true;
        LayoutHost host(
            component(InputActionMenu, InputActionMenuProps { .editable = true, .cell_id = id, .cell_flags = folded }),
            [&](LayoutSeed& seed) { seed.workspace = seeded; });
        host.page().page().click(*host.page().page().find_by_text("Unfold"));
        host.page().settle();
        auto const& workspace = host.contexts().workspace.peek();
        EXPECT_EQ(workspace.auxiliary.cells().at(id).flags, 0);
        // The copy in the active notebook keeps its fold bit and its notebook stays unmodified, so
        // the click did not act on both.
        EXPECT_EQ(workspace.active_notebook().cells().at(id).flags, folded);
        EXPECT_FALSE(workspace.active_notebook().has(NotebookFlag::Modified));
    }

} // namespace
} // namespace vela_engine::view::notebook::action
