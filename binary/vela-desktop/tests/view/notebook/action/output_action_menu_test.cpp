/*
 * Checks the menu of a cell's output: which entries it offers, what a copy puts on the clipboard,
 * and how Edit and Unfold change the flags. The entries are tested from props alone, while the
 * clicking tests seed a chat cell into the workspace and pass its id on to the menu. After a click
 * the page is settled before the clipboard log, the trace events or the workspace is read.
 */
#include "vela_engine/view/notebook/action/output_action_menu.hpp"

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
    using vela_engine::view::notebook::action::OutputActionMenu;
    using vela_engine::view::notebook::action::OutputActionMenuProps;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::value::Value;
    using vela_notebook::workspace::Workspace;

    constexpr std::uint8_t folded = 1;
    // A bit apart from `folded`, so both can be set at once: locked | folded is 3.
    constexpr std::uint8_t locked = 2;
    constexpr std::string_view target = "vela_engine::view::notebook::action";

    // Keeps each case below to one row. A `count` of nullopt means that no count is known, which
    // differs from 0, although the menu shows no count row for either.
    OutputActionMenuProps props_of(
        std::optional<std::uint64_t> count, CellId id, bool editable, CellType type, std::uint8_t flags)
    {
        return OutputActionMenuProps {
            .count = count, .cell_id = id, .editable = editable, .cell_type = type, .cell_flags = flags
        };
    }

    TEST(OutputActionMenu, EntriesFollowTheNotebookTheKindTheLockAndTheCount)
    {
        struct Case {
            std::string_view name;
            OutputActionMenuProps props;
            std::vector<std::string> entries;
        };
        auto const id = CellId::now_v7();
        // Edit shows up just once, for the unlocked chat cell of an editable notebook; the lock, a
        // read-only notebook and the other kinds listed here leave it out. Unfold survives the
        // lock but not a read-only notebook. A count of 0 drops its row together with the
        // separator above it. The Typst row names a cell that has no output and still gets the
        // export entries.
        Case const cases[] = {
            { "chat, editable", props_of(12, id, true, CellType::Chat, 0),
                { "Edit", "Copy the output", "---", "Characters: 12" } },
            { "chat, locked", props_of(12, id, true, CellType::Chat, locked),
                { "Copy the output", "---", "Characters: 12" } },
            { "locked and folded keeps unfold", props_of(std::nullopt, id, true, CellType::Sql, locked | folded),
                { "Unfold", "---", "Copy the output" } },
            { "read-only notebook", props_of(5, id, false, CellType::Chat, folded),
                { "Copy the output", "---", "Characters: 5" } },
            { "markdown never edits", props_of(std::nullopt, id, true, CellType::Markdown, 0), { "Copy the output" } },
            { "a count of zero", props_of(0, id, true, CellType::Raw, 0), { "Copy the output" } },
            { "a large count has no separator", props_of(1234, id, false, CellType::Raw, 0),
                { "Copy the output", "---", "Characters: 1234" } },
            { "a Typst cell brings the export entries", props_of(std::nullopt, id, false, CellType::Typst, 0),
                { "Copy the output", "---", "Export as PDF", "Export as PNG", "Export as SVG" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            LayoutHost host(component(OutputActionMenu, c.props));
            auto* menu = host.page().query("div.dropdown");
            ASSERT_NE(menu, nullptr) << host.page().render_to_html();
            EXPECT_EQ(menu->attribute("class"), "dropdown is-active   ");
            EXPECT_EQ(menu_entries(*menu), c.entries);
        }
        // The count row is a plain row, not a link.
        LayoutHost host(component(OutputActionMenu, props_of(3, id, false, CellType::Raw, 0)));
        auto* count = host.page().query("span.dropdown-item");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->text_content(), "Characters: 3");
    }

    // Holds the workspace together with the id of its cell, as the props have to name the very
    // cell that was seeded.
    struct Seeded {
        Workspace workspace;
        CellId id;
    };

    // One chat cell with an output of `data` and, when given, the answer text `raw_text`.
    Seeded chat_with_output(std::optional<Value> data, std::optional<std::string> raw_text, std::uint8_t flags)
    {
        Seeded seeded;
        auto& notebook = seeded.workspace.active_notebook();
        // Stays empty without `data`, so the cell is added with no output at all; a given
        // `raw_text` is then dropped as well, since it lives in the output.
        std::optional<vela_notebook::cell::Output> output;
        if (data) {
            output.emplace();
            output->data = *data;
            if (raw_text)
                output->extra.insert("raw_text", Value(*raw_text));
        }
        // The id is made first and handed to add_cell, which takes cell and output together.
        seeded.id = CellId::now_v7();
        notebook.add_cell(seeded.id,
            vela_notebook::cell::Cell { vela_notebook::cell::CellInput::from_kind(CellType::Chat, {}).input, flags },
            std::move(output));
        return seeded;
    }

    TEST(OutputActionMenu, CopiesTheDataAsHtmlAndTheAnswerAsText)
    {
        struct Case {
            std::string_view name;
            Seeded seeded;
            std::vector<ClipboardWrite> copied;
        };
        // Without an answer text the data serves as both forms: "<p>hi</p>" is written as HTML and
        // again as plain text. Without an output there is nothing to write, so the log stays
        // empty.
        Case const cases[] = {
            { "an answer", chat_with_output(Value("<p>hi</p>"), "hi", 0), { { "<p>hi</p>", "hi" } } },
            { "no answer text", chat_with_output(Value("<p>hi</p>"), std::nullopt, 0),
                { { "<p>hi</p>", "<p>hi</p>" } } },
            { "no output", chat_with_output(std::nullopt, std::nullopt, 0), {} },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto record = std::make_shared<ClipboardLog>();
            LayoutHost host(component(OutputActionMenu, props_of(std::nullopt, c.seeded.id, true, CellType::Chat, 0)),
                [&](LayoutSeed& seed) {
                    seed.workspace = c.seeded.workspace;
                    seed.clipboard = vela_engine::testing::recording_clipboard(record);
                });
            tarn_core::trace::CaptureSink capture;
            host.page().page().click(*host.page().page().find_by_text("Copy the output"));
            host.page().settle();
            EXPECT_EQ(record->writes, c.copied);
            // Holds for the row without an output too: having nothing to copy is not reported as
            // an error.
            EXPECT_TRUE(capture.events_of(target).empty());
        }
    }

    TEST(OutputActionMenu, ARefusedCopyIsLoggedOnceAndChangesNothing)
    {
        auto const seeded = chat_with_output(Value("<p>hi</p>"), "hi", 0);
        // The seed names no clipboard here, and the copy is then refused with "no system
        // clipboard", the reason that ends the logged message.
        LayoutHost host(component(OutputActionMenu, props_of(std::nullopt, seeded.id, true, CellType::Chat, 0)),
            [&](LayoutSeed& seed) { seed.workspace = seeded.workspace; });
        tarn_core::trace::CaptureSink capture;
        host.page().page().click(*host.page().page().find_by_text("Copy the output"));
        host.page().settle();
        auto const events = capture.events_of(target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_EQ(events[0].field("message"), "fail to copy output content to clipboard: no system clipboard");
        // The refusal leaves no trace in the notebook, which still equals the seeded one.
        EXPECT_EQ(host.contexts().workspace.peek().active_notebook(), seeded.workspace.active_notebook());
    }

    TEST(OutputActionMenu, EditOpensTheOutputEditorAndUnfoldTogglesTheFold)
    {
        auto const seeded = chat_with_output(Value("<p>hi</p>"), "hi", folded);
        LayoutHost host(component(OutputActionMenu, props_of(std::nullopt, seeded.id, true, CellType::Chat, folded)),
            [&](LayoutSeed& seed) { seed.workspace = seeded.workspace; });
        auto const workspace = host.contexts().workspace;

        // Edit goes first because the notebook starts unmodified. Were Unfold clicked before it,
        // the Modified flag would already be set and the check after Edit would say nothing.
        host.page().page().click(*host.page().page().find_by_text("Edit"));
        host.page().settle();
        // Edit adds its bit and keeps the fold, so the menu still offers Unfold for the next
        // click.
        EXPECT_EQ(workspace.peek().active_notebook().cells().at(seeded.id).flags,
            folded | static_cast<std::uint8_t>(CellFlag::EditingOutput));
        EXPECT_FALSE(workspace.peek().active_notebook().has(NotebookFlag::Modified));

        host.page().page().click(*host.page().page().find_by_text("Unfold"));
        host.page().settle();
        // Unfold takes away the fold bit alone. The output editor stays open, and this time the
        // notebook counts as modified.
        EXPECT_EQ(workspace.peek().active_notebook().cells().at(seeded.id).flags,
            static_cast<std::uint8_t>(CellFlag::EditingOutput));
        EXPECT_TRUE(workspace.peek().active_notebook().has(NotebookFlag::Modified));
    }

} // namespace
} // namespace vela_engine::view::notebook::action
