#include "vela_engine/view/layout/menu_dispatch.hpp"

#include "layout_view_fixture.hpp"
#include "support/file_text.hpp"
#include "support/notebook_flags.hpp"

#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <platform/webview/desktop.hpp>

#include <gtest/gtest.h>
#include <test_support/file_size_limit.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vela_engine::view::layout {
namespace {

    using platform::webview::MessageAnswer;
    using vela_engine::router::Route;
    using vela_engine::testing::LayoutViewTest;
    using vela_engine::testing::notebook_with_cells;
    using vela_engine::view::layout::dispatch_menu_command;
    using vela_engine::view::layout::LayoutSeed;
    using vela_engine::view::layout::MenuCommandTargets;
    using vela_engine::view::layout::use_evaluations;
    using vela_engine::view::layout::use_signal;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // The log target under which errors_of() looks for the dispatcher's failures.
    constexpr std::string_view layout_target = "vela_engine::view::layout";

    // The pointers lead to members of the test, so a value changed after mounting, such as
    // opening_fails, counts from the next command on.
    struct MenuHostProps {
        Signal<bool> explorer_expanded;
        Signal<bool> settings_shown;
        std::vector<std::string>* opened_urls = nullptr;
        bool* opening_fails = nullptr;

        // Compares the pointers by address, so a new URL in the list does not make the props
        // different.
        bool operator==(MenuHostProps const&) const = default;
    };

    // Hears the menu's commands as the layout does and hands them to the dispatcher.
    Node MenuHost(Scope& scope, MenuHostProps const& props)
    {
        // The props are captured by value because the handler runs long after this call has
        // returned. The targets are gathered anew for each command.
        platform::webview::use_menu_command(scope, [&scope, props](std::string const& id) {
            dispatch_menu_command(id,
                MenuCommandTargets { scope, use_signal<Workspace>(scope),
                    use_signal<vela_engine::extension::file::FolderTreeId>(scope),
                    use_signal<vela_engine::extension::search::Searcher>(scope), props.explorer_expanded,
                    props.settings_shown, use_evaluations(scope),
                    [props](std::string const& url) -> platform::webview::Result<void> {
                        // Recorded before the outcome is chosen, so an attempt that fails is
                        // listed too.
                        props.opened_urls->push_back(url);
                        if (*props.opening_fails)
                            return platform::webview::Error { "no browser" };
                        return {};
                    } });
        });
        return Element("p").build();
    }

    // Adds the menu's targets to the layout fixture. They belong to the test and not to the
    // mounted view, so they can be read without going through the page.
    class MenuCommands : public LayoutViewTest {
    protected:
        // A test may call this again for each row of a table: the new host replaces the old one
        // and brings a fresh workspace, while the database, the log and the members below carry
        // over.
        void mount_menu(std::function<void(LayoutSeed&)> adjust = {})
        {
            mount(component(MenuHost,
                      MenuHostProps { .explorer_expanded = explorer_expanded,
                          .settings_shown = settings_shown,
                          .opened_urls = &opened_urls,
                          .opening_fails = &opening_fails }),
                std::move(adjust));
        }

        // Settles the page after the command, so that the caller can check its effects at once.
        // Work that waits for a worker thread or a dialog may still be open.
        void command(std::string const& id)
        {
            host().desktop().handle_menu_command(id);
            page().settle();
        }

        Notebook const& active() const { return workspace().active_notebook(); }

        // One flag starts true and the other false, so the toggles are tried from both sides.
        Signal<bool> explorer_expanded { true };
        Signal<bool> settings_shown { false };
        std::vector<std::string> opened_urls;
        bool opening_fails = false;
    };

    // Folding and unfolding mark the notebook as modified, while the column commands change just
    // their own flag: enable_multicol takes the flags from 0 to MultiColumn, and disable_multicol
    // takes them back to 0.
    TEST_F(MenuCommands, ChangeTheActiveNotebook)
    {
        auto const modified = static_cast<std::uint8_t>(NotebookFlag::Modified);
        auto const multi = static_cast<std::uint8_t>(NotebookFlag::MultiColumn);
        struct Case {
            std::string_view id;
            std::size_t cells;
            std::uint8_t flags_before;
            std::uint8_t flags_after;
            bool folded_after;
        };
        Case const cases[] = {
            { "fold_all", 2, 0, modified, true },
            { "fold_all", 0, 0, modified, false }, // no cells: marked modified all the same
            { "unfold_all", 2, 0, modified, false },
            { "enable_multicol", 1, 0, multi, false },
            { "disable_multicol", 1, multi, 0, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " on " + std::to_string(c.cells) + " cells");
            mount_menu([&](LayoutSeed& seed) {
                auto notebook = notebook_with_cells(c.cells);
                vela_engine::testing::set_notebook_flags(notebook, c.flags_before);
                // The cells start folded here, since unfolding cells that are already open would
                // prove nothing.
                if (c.id == "unfold_all") {
                    for (auto const id : notebook.cell_order())
                        notebook.set_cell_flag(id, CellFlag::Folded, true);
                }
                // The notebook under test is the second and active one; the first stands by to
                // show that a command does not reach it.
                seed.workspace = vela_notebook::workspace::Workspace(
                    std::vector<vela_notebook::notebook::Notebook> { notebook_with_cells(1), notebook }, 1);
            });
            command(std::string(c.id));
            EXPECT_EQ(active().flags(), c.flags_after);
            for (auto const& [id, cell] : active().cells())
                EXPECT_EQ(cell.has(CellFlag::Folded), c.id == "fold_all");
            EXPECT_EQ(workspace().notebooks()[0].flags(), 0) << "only the active notebook changes";
        }
    }

    // Ids are matched whole: another case, a trailing space or just the beginning of a known id
    // does nothing.
    TEST_F(MenuCommands, NewFileRunAllAndUnknownIds)
    {
        mount_menu([&](LayoutSeed& seed) {
            auto notebook = notebook_with_cells(2);
            notebook.working_dir = m_folder.path();
            seed.workspace
                = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
        });
        // Sent before run_all, while there are no outputs yet, so that an output appearing here
        // could come from this command alone.
        command("run_chats");
        EXPECT_TRUE(active().outputs().empty()) << "raw cells are no chats";
        command("run_all");
        EXPECT_EQ(active().outputs().size(), 2U);

        for (std::string const ignored : { "copy", "NEW_FILE", "new_file ", "", "new" }) {
            SCOPED_TRACE(ignored);
            command(ignored);
            EXPECT_EQ(workspace().notebooks().size(), 1U);
        }
        // The new notebook is added at the end, becomes active and takes over the working
        // directory of the one that was active before.
        command("new_file");
        ASSERT_EQ(workspace().notebooks().size(), 2U);
        EXPECT_EQ(workspace().active(), 1U);
        EXPECT_EQ(active().working_dir, m_folder.path());
    }

    // Each toggle is sent twice and has to return to where it began, which leaves the panel as it
    // was for the checks that follow.
    TEST_F(MenuCommands, TogglesFlipAndOpeningTheDocumentationSets)
    {
        mount_menu();
        struct Case {
            std::string_view id;
            // A function and not a value, because the flag is read again after each command.
            std::function<bool()> flag;
        };
        Case const cases[] = {
            { "toggle_explorer", [&] { return explorer_expanded.peek(); } },
            { "toggle_settings", [&] { return settings_shown.peek(); } },
            { "toggle_auxiliary", [&] { return workspace().panel_open; } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.id);
            bool const before = c.flag();
            command(std::string(c.id));
            EXPECT_EQ(c.flag(), !before);
            command(std::string(c.id));
            EXPECT_EQ(c.flag(), before);
        }

        // Sent twice on purpose: a toggle would undo itself the second time, while the panel has
        // to stay open.
        command("open_docs");
        command("open_docs");
        EXPECT_TRUE(workspace().panel_open);
        EXPECT_EQ(workspace().panel_url, std::string(vela_engine::view::layout::documentation_url()));

        command("search_resources");
        command("search_resources");
        EXPECT_TRUE(contexts().searcher.peek().shown) << "set, not flipped";
        EXPECT_EQ(navigator().peek(), Route(Route::OmniSearch {}));
    }

    // The first command succeeds and must log nothing, so the single message at the end belongs to
    // the second.
    TEST_F(MenuCommands, ContactOpensTheHomePageAndLogsAFailure)
    {
        mount_menu();
        command("contact_us");
        EXPECT_EQ(opened_urls, std::vector<std::string> { std::string(vela_engine::view::layout::home_page_url()) });
        EXPECT_TRUE(errors_of(layout_target).empty());
        opening_fails = true;
        command("contact_us");
        EXPECT_EQ(errors_of(layout_target), std::vector<std::string> { "fail to open an external URL: no browser" });
    }

    // A read-only notebook is not written and stays modified, yet the folder tree still gets a new
    // id and no error is logged. Without a path the save fails, and the tree keeps its id.
    TEST_F(MenuCommands, SaveWritesTheActiveNotebookUnlessItIsReadOnly)
    {
        auto const file = m_folder.path() / "a.vela";
        struct Case {
            std::string_view label;
            std::optional<std::filesystem::path> file;
            bool read_only;
            bool written;
            bool tree_renewed;
            std::string_view error;
        };
        // The failing row has to stay last: the log is shared by all rows and its latest error is
        // compared, so a row after it would find this error again.
        Case const cases[] = {
            { "a notebook with a file", file, false, true, true, "" },
            { "a read-only notebook: no file, a new tree", file, true, false, true, "" },
            { "nowhere to save", std::nullopt, false, false, false,
                "fail to save the active notebook: no file path to save" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            // Removes what an earlier row wrote, so that the check for the file speaks of this row
            // alone. Removing a file that is not there is no error.
            std::filesystem::remove(file);
            mount_menu([&](LayoutSeed& seed) {
                auto notebook = notebook_with_cells(1);
                notebook.file_path = c.file;
                notebook.set(NotebookFlag::Modified);
                if (c.read_only)
                    notebook.set(NotebookFlag::ReadOnly);
                seed.workspace
                    = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
            });
            // Taken after mounting, because each host starts with a tree id of its own.
            auto const tree = contexts().folder_tree_id.peek();
            command("save_file");
            EXPECT_EQ(std::filesystem::exists(file), c.written);
            EXPECT_EQ(contexts().folder_tree_id.peek() != tree, c.tree_renewed);
            EXPECT_EQ(active().has(NotebookFlag::Modified), !c.written);
            auto const errors = errors_of(layout_target);
            EXPECT_EQ(errors.empty() ? std::string() : errors.back(), c.error);
        }
    }

    // Saving on a full disk (no file may grow to the notebook's new size): the user is told which notebook could not
    // be saved and why, the file on disk keeps its old content whole, and the notebook stays modified.
    TEST_F(MenuCommands, SaveOnAFullDiskShowsTheFailureAndKeepsTheOldFile)
    {
        // The file on disk starts with one cell, and its text serves both as the content to keep
        // and as the measure for the size limit.
        auto const file = m_folder.write("notes/a.vela", notebook_with_cells(1).to_toml());
        auto const before = vela_engine::testing::file_text(file);
        // The notice board is mounted beside the menu host, so that the failure has a place to be
        // shown.
        mount(Node::fragment({ component(MenuHost,
                                   MenuHostProps { .explorer_expanded = explorer_expanded,
                                       .settings_shown = settings_shown,
                                       .opened_urls = &opened_urls,
                                       .opening_fails = &opening_fails }),
                  component(vela_engine::view::layout::NoticeBoard) }),
            [&](LayoutSeed& seed) {
                // Thirty cells take more room than the one on disk, so writing them runs into the
                // limit set below.
                auto notebook = notebook_with_cells(30);
                notebook.file_path = file;
                notebook.set(NotebookFlag::Modified);
                seed.workspace
                    = vela_notebook::workspace::Workspace(std::vector<vela_notebook::notebook::Notebook> { notebook });
            });
        {
            // Files may grow to the old size and no further. The block ends the limit right after
            // the command, before the second save needs the room.
            test_support::FileSizeLimit const full(before.size());
            command("save_file");
        }
        EXPECT_EQ(vela_engine::testing::file_text(file), before);
        std::vector<std::string> names;
        // A copy left next to the notebook would show up as a second name.
        for (auto const& entry : std::filesystem::directory_iterator(file.parent_path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string> { "a.vela" }) << "no temporary copy is left";
        EXPECT_TRUE(active().has(NotebookFlag::Modified));
        auto const shown = vela_engine::view::layout::current_notices();
        // Stops the test here if there is no notice, since the lines below dereference it.
        ASSERT_TRUE(shown && shown->latest) << "the failure is shown, not only logged";
        EXPECT_EQ(shown->latest->text, "fail to save the active notebook: File too large");
        EXPECT_EQ(shown->latest->file, file);

        // The same command now succeeds without any repair in between, so the failed attempt has
        // left nothing behind that blocks a later save.
        command("save_file");
        EXPECT_EQ(vela_engine::testing::file_text(file), active().to_toml()) << "with room again the save goes through";
        EXPECT_FALSE(active().has(NotebookFlag::Modified));
    }

    // The command itself only opens the dialog. The notebook is read once the dialog is answered,
    // and the file is then recorded with the status Active.
    TEST_F(MenuCommands, OpenRecordsTheFileAndOpensIt)
    {
        Notebook stored = notebook_with_cells(3);
        auto const file = m_folder.write("b.vela", stored.to_toml());
        mount_menu();
        command("open_file");
        ASSERT_EQ(host().services().open_file_dialogs().size(), 1U);
        ASSERT_TRUE(host().services().answer_files({ file }));
        // Waits for the path to arrive, as the result may come back from a worker thread after the
        // page has settled.
        ASSERT_TRUE(run_until([&] { return active().file_path == file; }));
        EXPECT_EQ(active().cell_order().size(), 3U);
        EXPECT_EQ(file_activities(), std::vector<std::string> { file.string() + " Active" });
    }

    // The unmodified notebook is active first and is cleared at once, with no dialog. The modified
    // one keeps its two cells while the question is open, and after Ok it is empty and no longer
    // marked as modified.
    TEST_F(MenuCommands, ClearAllAsksFirstOnlyForAModifiedNotebookWithCells)
    {
        mount_menu([&](LayoutSeed& seed) {
            auto modified = notebook_with_cells(2);
            modified.set(NotebookFlag::Modified);
            seed.workspace = vela_notebook::workspace::Workspace(
                std::vector<vela_notebook::notebook::Notebook> { modified, notebook_with_cells(1) }, 1);
        });
        command("clear_all");
        EXPECT_EQ(host().services().open_dialog_count(), 0U);
        EXPECT_TRUE(active().cell_order().empty());

        // Switches to the modified notebook by a direct write to the workspace, so that the dialog
        // counted below can come from the command alone.
        contexts().workspace.update([](Workspace& value) { (void)value.set_active(0); });
        command("clear_all");
        ASSERT_EQ(host().services().open_dialog_count(), 1U);
        EXPECT_EQ(active().cell_order().size(), 2U);
        ASSERT_TRUE(host().services().answer_message(MessageAnswer::Ok));
        page().settle();
        EXPECT_TRUE(active().cell_order().empty());
        EXPECT_FALSE(active().has(NotebookFlag::Modified));
    }

} // namespace
} // namespace vela_engine::view::layout
