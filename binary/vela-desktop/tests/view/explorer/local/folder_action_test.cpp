/*
 * Drives the menu of a single folder, mounted with the two signals it shares with its tree node.
 * Tests on made-up paths cover which entries are offered, the mark for folders in use, copying,
 * creating and opening. The fixture tests use a real folder tree to check that deletion waits for
 * the answer and that a working folder is set only after the activity was recorded. Failures are
 * switched on through the host's recorded calls and read back from a captured log.
 */
#include "vela_engine/view/explorer/local/folder_action.hpp"

#include "support/recording_clipboard.hpp"
#include "view/explorer/explorer_host.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/prelude.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <fstream>
#include <string>

namespace vela_engine::view::explorer::local {
namespace {

    using platform::webview::MessageAnswer;
    using vela_engine::testing::explorer_views::draws;
    using vela_engine::testing::explorer_views::error_messages;
    using vela_engine::testing::explorer_views::ExplorerHost;
    using vela_engine::testing::explorer_views::find_entry;
    namespace lucide = tarn_ui::icon::lucide;

    // One folder's menu, mounted alone with the node state it shares.
    struct FolderMenu {
        // Members are initialised in declaration order, and the host's constructor arguments use
        // the signals and the clipboard log, so the host must stay declared after them.
        Signal<bool> expanded { false };
        Signal<std::optional<std::string>> new_folder_name { std::nullopt };
        std::shared_ptr<vela_engine::testing::ClipboardLog> clipboard_texts
            = std::make_shared<vela_engine::testing::ClipboardLog>();
        ExplorerHost host;

        FolderMenu(std::filesystem::path const& folder,
            std::function<void(vela_engine::view::layout::LayoutSeed&)> adjust = {})
            : host(component(&LocalFolderAction,
                       LocalFolderActionProps {
                           .path = folder, .folder_expanded = expanded, .new_folder_name = new_folder_name }),
                [this, adjust](vela_engine::view::layout::LayoutSeed& seed) {
                    // The recording clipboard is installed before adjust runs, so a test can still
                    // replace it with its own.
                    seed.clipboard = vela_engine::testing::recording_clipboard(clipboard_texts);
                    if (adjust)
                        adjust(seed);
                })
        {
        }

        void click(std::string_view label)
        {
            auto* entry = find_entry(host.page(), ".dropdown-item", label);
            ASSERT_NE(entry, nullptr) << label;
            host.page().page().click(*entry);
            host.page().settle();
        }
        bool offers(std::string_view label) { return find_entry(host.page(), ".dropdown-item", label) != nullptr; }
    };

    TEST(LocalFolderAction, HiddenFoldersAreNotOfferedAsWorkingFolders)
    {
        struct Case {
            std::filesystem::path folder;
            bool offered;
        };
        // One hidden component anywhere is enough: "/work/.venv/lib/site" is refused because of
        // ".venv", though its last name is plain. A name that is not valid UTF-8 does not count as
        // hidden.
        Case const cases[] = {
            { "/work/.git", false },
            { "/work/.venv/lib/site", false },
            { "/work/notes", true },
            { "/work/bad\xFF", true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.folder.native());
            FolderMenu menu(c.folder);
            EXPECT_EQ(menu.offers("Work in this folder"), c.offered);
            // Copy, create, open, the divider and delete always; the divider under select only with it.
            EXPECT_TRUE(menu.offers("Copy the path") && menu.offers("Delete"));
            EXPECT_EQ(menu.host.page().page().query_all("hr.dropdown-divider").size(), c.offered ? 2u : 1u);
        }
    }

    TEST(LocalFolderAction, MarksFoldersThatHoldAnOpenNotebookByWholeComponents)
    {
        auto const with_open_file = [](vela_engine::view::layout::LayoutSeed& seed) {
            seed.workspace.active_notebook().file_path = "/work/notes/2024/plan.vela";
        };
        struct Case {
            std::filesystem::path folder;
            bool in_use;
        };
        // With "/work/notes/2024/plan.vela" open, "/work/note" is a prefix of the text but not a
        // whole component, so it must stay unmarked. Both real ancestors are marked, the sibling
        // "2025" is not.
        Case const cases[] = {
            { "/work/notes", true },
            { "/work/notes/2024", true },
            { "/work/note", false },
            { "/work/notes/2025", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.folder.native());
            FolderMenu menu(c.folder, with_open_file);
            auto* dropdown = menu.host.page().query(".dropdown");
            EXPECT_EQ(dropdown->attribute("class").value_or("").starts_with("dropdown node-action node-action-visible"),
                c.in_use);
            EXPECT_EQ(draws<lucide::SquareDot>(menu.host.html()), c.in_use);
        }
    }

    TEST(LocalFolderAction, CopiesTheSlashedPathAndLogsARefusingClipboard)
    {
        // The C++ literal holds a single backslash; the copied text has a slash there, while the
        // other separators stay as they are.
        FolderMenu menu("/work\\data/notes");
        menu.click("Copy the path");
        EXPECT_EQ(vela_engine::testing::written_texts(*menu.clipboard_texts),
            (std::vector<std::string> { "/work/data/notes" }));

        tarn_core::trace::CaptureSink sink;
        // This adjust puts a default-constructed clipboard in place of the recording one; the copy
        // is then refused and must end in one logged error.
        FolderMenu refused("/work/notes",
            [](auto& seed) { seed.clipboard = std::make_shared<vela_notebook::clipboard::Clipboard>(); });
        refused.click("Copy the path");
        auto const errors = error_messages(sink, local_target);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().starts_with("fail to copy path to clipboard: ")) << errors.front();
    }

    TEST(LocalFolderAction, CreateExpandsTheFolderAndEmptiesThePendingName)
    {
        FolderMenu menu("/work/notes");
        // Text left from an earlier attempt must not survive: afterwards the optional holds an
        // empty string, which is distinct from the nullopt it starts with.
        menu.new_folder_name.set("typed before");
        menu.click("New folder");
        EXPECT_TRUE(menu.expanded.peek());
        EXPECT_EQ(menu.new_folder_name.peek(), std::optional<std::string>(""));
    }

    TEST(LocalFolderAction, OpensTheFolderWithTheDesktopAndLogsAFailure)
    {
        tarn_core::trace::CaptureSink sink;
        FolderMenu menu("/work/notes");
        menu.click("Open in the file manager");
        menu.host.calls->fail = true;
        menu.click("Open in the file manager");
        // The failing attempt is recorded too, so two clicks give two paths but only one logged
        // error.
        EXPECT_EQ(menu.host.calls->opened, (std::vector<std::filesystem::path> { "/work/notes", "/work/notes" }));
        EXPECT_EQ(error_messages(sink, local_target),
            (std::vector<std::string> { "fail to open the local dir: database is locked" }));
    }

    // The file sits one level down so that the folder is not empty: deleting it has to remove a
    // whole subtree, not just one directory entry.
    struct FolderOnDisk : ::testing::Test {
        test_support::TemporaryFolder temporary;
        std::filesystem::path folder = temporary.path() / "work" / "data";

        void SetUp() override
        {
            std::filesystem::create_directories(folder / "inner");
            std::ofstream(folder / "inner" / "a.csv") << "a\n";
        }
    };

    TEST_F(FolderOnDisk, DeletesEverythingOnlyAfterOk)
    {
        FolderMenu menu(folder);
        auto const tree_id = menu.host.host.contexts().folder_tree_id;
        auto const before = tree_id.peek();

        menu.click("Delete");
        auto const asked = menu.host.host.services().open_messages();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_FALSE(asked.front().title.empty());
        EXPECT_NE(asked.front().text.find("data"), std::string::npos) << asked.front().text;
        menu.host.host.services().answer_message(MessageAnswer::Cancel);
        menu.host.page().settle();
        // The deepest file is checked, which would reveal even a partial deletion after Cancel.
        EXPECT_TRUE(std::filesystem::exists(folder / "inner" / "a.csv"));
        EXPECT_EQ(tree_id.peek(), before);

        menu.click("Delete");
        menu.host.host.services().answer_message(MessageAnswer::Ok);
        menu.host.page().settle();
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_NE(tree_id.peek(), before);
    }

    TEST_F(FolderOnDisk, WorksInTheFolderOnlyOnceItWasRecorded)
    {
        tarn_core::trace::CaptureSink sink;
        FolderMenu menu(folder);
        auto const tree_id = menu.host.host.contexts().folder_tree_id;
        auto const before = tree_id.peek();

        // The failing round comes first, while the notebook still has no working folder, so a
        // change made before the recording succeeded would show up.
        menu.host.calls->fail = true;
        menu.click("Work in this folder");
        // A failed recording changes no state that could be waited for, so the log is polled
        // instead.
        ASSERT_TRUE(menu.host.settle_until([&] { return !error_messages(sink, local_target).empty(); }));
        EXPECT_EQ(error_messages(sink, local_target),
            (std::vector<std::string> { "fail to record an activity: database is locked" }));
        EXPECT_EQ(menu.host.workspace().peek().active_notebook().working_dir, std::nullopt);
        EXPECT_EQ(tree_id.peek(), before);

        menu.host.calls->fail = false;
        menu.click("Work in this folder");
        // Here the changed tree id is the sign of success; the working folder is read only after
        // it.
        ASSERT_TRUE(menu.host.settle_until([&] { return tree_id.peek() != before; }));
        EXPECT_EQ(menu.host.workspace().peek().active_notebook().working_dir, folder);
        // The folder appears twice because the call that failed was recorded as well.
        EXPECT_EQ(menu.host.calls->working_dirs, (std::vector<std::filesystem::path> { folder, folder }));
    }

} // namespace
} // namespace vela_engine::view::explorer::local
