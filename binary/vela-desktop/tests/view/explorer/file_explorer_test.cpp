/*
 * Tests the file explorer from the page inwards: tabs and entries are clicked, fake services
 * answer, and the checks read the resulting markup, workspace and log. Explorer mounts the whole
 * explorer over a temporary folder, while Recent mounts just the list of recent folders, so its
 * marks and its choice can be tested without the tabs. A worker's result reaches the page later
 * than the click that asked for it, so the tests wait for an effect with settle_until before they
 * check the rest. Failures are switched on through the shared ServiceCalls before the click that
 * is to fail.
 */
#include "vela_engine/view/explorer/file_explorer.hpp"

#include "view/explorer/explorer_host.hpp"

#include <vela_engine/view/explorer/recent.hpp>
#include <vela_engine/view/prelude.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <future>
#include <string>

namespace vela_engine::view::explorer {
namespace {

    using vela_engine::service::activity::RecentFolder;
    using vela_engine::testing::explorer_views::draws;
    using vela_engine::testing::explorer_views::error_messages;
    using vela_engine::testing::explorer_views::ExplorerHost;
    using vela_engine::view::layout::LayoutSeed;
    namespace lucide = tarn_ui::icon::lucide;

    TEST(FileExplorer, HostingRootIsTheLowerCasedDevicePrefix)
    {
        struct Case {
            std::string_view device_id;
            std::string_view root;
        };
        // The cut is made at eight bytes, not eight characters: the sixteen-byte identifier keeps
        // ABCDEF01, and the five-byte one is taken whole. Only ASCII letters are lowered, since
        // the bytes C3 89, a capital letter with an accent, come out unchanged. An empty
        // identifier still gives both slashes around nothing.
        Case const cases[] = {
            { "ABCDEF0123456789", "/dev/abcdef01/" },
            { "Ab1x5", "/dev/ab1x5/" },
            { "abcdefgh", "/dev/abcdefgh/" },
            { "ABCDEFGH\xC3\x89tage", "/dev/abcdefgh/" }, // the ninth byte starts a character
            { "abcdefg\xC3\x89tage", "/dev/abcdefg\xC3\x89tage/" }, // it would split one: the whole identifier
            { "", "/dev//" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.device_id);
            EXPECT_EQ(hosting_root(c.device_id), c.root);
        }
    }

    // Member order matters: the host's seed callback reads work through this, so the folder and
    // its path are declared before the host. Destruction runs the other way round, so the page is
    // gone before its folder is removed.
    struct Explorer {
        test_support::TemporaryFolder temporary;
        // The comma expression creates the directories first and then yields the parent path, so
        // the working folder exists, with one subfolder to list, before the host is built.
        std::filesystem::path work
            = (std::filesystem::create_directories(temporary.path() / "work" / "notes"), temporary.path() / "work");
        ExplorerHost host;

        // Without with_working_dir the seed is left as it came, which gives the tests an explorer
        // that has no folder to show.
        explicit Explorer(bool shrink = false, bool with_working_dir = true)
            : host(component(&FileExplorer, FileExplorerProps { .shrink = shrink }),
                [this, with_working_dir](LayoutSeed& seed) {
                    if (with_working_dir)
                        seed.workspace.active_notebook().working_dir = work;
                })
        {
        }

        // The index is the position in the tab group: 0 is local files, 1 hosting, 2 activity. The
        // node is looked up afresh on each call, so no test holds one across a render. The group
        // has to be on the page.
        reactive::FakeNode* tab(std::size_t index)
        {
            return host.page().query(".file-action-group")->children.at(index);
        }
        // This settles the page alone and does not drain the workers as ExplorerHost::settle does.
        // Draining would wait for a recent-folders load that a test is deliberately holding back.
        void click_tab(std::size_t index)
        {
            host.page().page().click(*tab(index));
            host.page().settle();
        }
        std::optional<std::string> tab_class(std::size_t index) { return tab(index)->attribute("class"); }
    };

    TEST(FileExplorer, TabsSwitchTheViewAndMarkTheShownOne)
    {
        Explorer explorer;
        // The whole attribute is compared, so the space that separates the optional shrink class
        // is expected even when that class is absent.
        EXPECT_EQ(explorer.host.page().query(".file-explorer")->attribute("class"), "file-explorer ");
        EXPECT_NE(explorer.host.page().query(".local-files"), nullptr);
        for (std::size_t index = 0; index < 3; ++index) {
            EXPECT_EQ(explorer.tab_class(index), std::nullopt);
        }

        // A tab works as a toggle: the first click replaces the local tree with its view, and a
        // second click on the same tab brings the tree back.
        explorer.click_tab(1);
        EXPECT_EQ(explorer.tab_class(1), "has-text-link");
        EXPECT_EQ(explorer.host.page().query(".local-files"), nullptr);
        explorer.click_tab(1);
        EXPECT_EQ(explorer.tab_class(1), std::nullopt);
        EXPECT_NE(explorer.host.page().query(".local-files"), nullptr);

        explorer.click_tab(2);
        EXPECT_EQ(explorer.tab_class(2), "has-text-link");
        EXPECT_NE(explorer.host.page().query(".recent-folders"), nullptr);
        explorer.click_tab(1); // hosting replaces activity
        EXPECT_EQ(explorer.tab_class(1), "has-text-link");
        EXPECT_EQ(explorer.tab_class(2), std::nullopt);
        EXPECT_EQ(explorer.host.page().query(".recent-folders"), nullptr);
        EXPECT_EQ(explorer.tab_class(0), std::nullopt);

        Explorer shrunk(true, false);
        EXPECT_EQ(shrunk.host.page().query(".file-explorer")->attribute("class"), "file-explorer shrink");
        EXPECT_EQ(shrunk.host.page().query(".local-files"), nullptr) << "no working folder, no tree";
    }

    TEST(FileExplorer, TheActivityTabLoadsOnOpeningAndShowsTheLastListMeanwhile)
    {
        Explorer explorer;
        auto const& calls = explorer.host.calls;
        RecentFolder notes { explorer.work / "notes", vela_engine::model::activity::Activity::create(), std::nullopt };
        calls->recent = { notes };
        std::promise<void> first;
        // The fake load blocks on this future in its worker, so the page can be checked in the
        // state before the answer without racing against it. The promise has to be fulfilled
        // before the test can wait for the list.
        calls->hold_recent = first.get_future().share();

        explorer.click_tab(2);
        EXPECT_TRUE(explorer.host.page().page().query_all(".recent-folder-item").empty()) << "empty on the first visit";
        first.set_value();
        ASSERT_TRUE(explorer.host.settle_until(
            [&] { return explorer.host.page().page().query_all(".recent-folder-item").size() == 1; }));
        explorer.click_tab(2);
        EXPECT_EQ(explorer.host.page().query(".recent-folders"), nullptr);

        // The stored answer grows to two folders while the tab is closed. On reopening, one item
        // on the page therefore means the remembered list and two mean the fresh one.
        calls->recent.push_back(
            RecentFolder { explorer.work, vela_engine::model::activity::Activity::create(), std::nullopt });
        std::promise<void> second;
        calls->hold_recent = second.get_future().share();
        explorer.click_tab(2);
        EXPECT_EQ(explorer.host.page().page().query_all(".recent-folder-item").size(), 1u) << "the last list first";
        second.set_value();
        ASSERT_TRUE(explorer.host.settle_until(
            [&] { return explorer.host.page().page().query_all(".recent-folder-item").size() == 2; }));
        // Two openings made two loads, so the click that closed the tab asked for nothing.
        EXPECT_EQ(calls->recent_loads, 2);

        // A failed load keeps the list.
        calls->hold_recent.reset();
        // This click closes the tab. The failure is set while it is closed, so that the next
        // click, which reopens it, starts the third load with the failure in place.
        explorer.click_tab(2);
        calls->fail = true;
        explorer.click_tab(2);
        // The fake counts a load before it decides to fail, so the count is what can be waited for
        // here; a kept list offers no change on the page.
        ASSERT_TRUE(explorer.host.settle_until([&] { return calls->recent_loads == 3; }));
        explorer.host.page().settle();
        EXPECT_EQ(explorer.host.page().page().query_all(".recent-folder-item").size(), 2u);
    }

    TEST(FileExplorer, TheLocalTabPicksRecordsAndShowsANewWorkingFolder)
    {
        tarn_core::trace::CaptureSink sink;
        Explorer explorer(false, false);
        auto& dialogs = explorer.host.host.services();
        auto const tree_id = explorer.host.host.contexts().folder_tree_id;
        // The tree identifier stands for the current listing. Its value is kept so that a failed
        // record can be told from a successful one, which changes it.
        auto const before = tree_id.peek();

        explorer.click_tab(0);
        ASSERT_EQ(dialogs.open_file_dialogs().size(), 1u);
        EXPECT_EQ(dialogs.open_file_dialogs().front().kind, platform::webview::FileDialogKind::Folder);
        // An empty answer means the picker was cancelled, so nothing may be recorded.
        dialogs.answer_files({});
        explorer.host.page().settle();
        EXPECT_EQ(explorer.host.calls->working_dir_count(), 0u);

        explorer.host.calls->fail = true;
        explorer.click_tab(0);
        dialogs.answer_files({ explorer.work });
        // The log entry is the effect to wait for, because a failed record leaves the workspace,
        // the tree and its identifier as they were.
        ASSERT_TRUE(explorer.host.settle_until([&] { return !error_messages(sink, explorer_target).empty(); }));
        EXPECT_EQ(error_messages(sink, explorer_target),
            (std::vector<std::string> { "fail to record an activity: database is locked" }));
        EXPECT_EQ(explorer.host.page().query(".local-files"), nullptr);
        EXPECT_EQ(tree_id.peek(), before);

        explorer.host.calls->fail = false;
        explorer.click_tab(0);
        dialogs.answer_files({ explorer.work });
        // The folder is shown only after the record succeeded, and the changed identifier marks
        // that moment. The subfolder's name in the markup then shows that the new folder was
        // listed.
        ASSERT_TRUE(explorer.host.settle_until([&] { return tree_id.peek() != before; }));
        EXPECT_EQ(explorer.host.workspace().peek().active_notebook().working_dir, explorer.work);
        EXPECT_NE(explorer.host.html().find("notes"), std::string::npos);
    }

    // The host is optional because the view takes its folders when it is mounted: a test fills
    // folders first and then calls mount. Being declared last, the host is destroyed before the
    // signal and the directories it uses.
    struct Recent {
        test_support::TemporaryFolder temporary;
        std::filesystem::path current
            = (std::filesystem::create_directories(temporary.path() / "current"), temporary.path() / "current");
        std::filesystem::path other
            = (std::filesystem::create_directories(temporary.path() / "other"), temporary.path() / "other");
        // Shared with the mounted view, which sets it to false once a chosen folder has been
        // recorded.
        Signal<bool> visible { true };
        std::vector<RecentFolder> folders;
        std::optional<ExplorerHost> host;

        void mount()
        {
            host.emplace(component(&recent::ViewRecentFolders,
                             recent::ViewRecentFoldersProps { .recent_folders = folders, .activity_visible = visible }),
                [this](LayoutSeed& seed) { seed.workspace.active_notebook().working_dir = current; });
        }
        // With a project name the item carries an otherwise default project; without one the
        // project stays absent, which is what the view distinguishes.
        static RecentFolder folder(std::filesystem::path path, std::optional<std::string> project = std::nullopt)
        {
            RecentFolder item { std::move(path), vela_engine::model::activity::Activity::create(), std::nullopt };
            if (project) {
                item.project = vela_engine::model::project::Project {};
                item.project->name = *project;
            }
            return item;
        }
    };

    TEST(RecentFolderView, MarkProjectsBeforeTheCurrentFolder)
    {
        Recent empty;
        empty.mount();
        EXPECT_TRUE(empty.host->page().page().query_all(".recent-folder-item").empty());
        EXPECT_NE(empty.host->html().find("Recent folders"), std::string::npos);

        struct Case {
            std::string_view label;
            bool current;
            std::optional<std::string> project;
            std::string_view mark;
        };
        // The first case is both the current folder and a project's folder, and expects the
        // project's mark, so the project takes precedence.
        Case const cases[] = {
            { "current folder of a project", true, "Plan", "kanban" },
            { "current folder", true, std::nullopt, "check" },
            { "another folder", false, std::nullopt, "closed" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            Recent view;
            view.folders = { Recent::folder(c.current ? view.current : view.other, c.project) };
            view.mount();
            auto const html = view.host->html();
            // All three shapes are checked in each case, so a second mark drawn beside the right
            // one would fail too.
            EXPECT_EQ(draws<lucide::FolderKanban>(html), c.mark == "kanban");
            EXPECT_EQ(draws<lucide::FolderCheck>(html), c.mark == "check");
            EXPECT_EQ(draws<lucide::FolderClosed>(html), c.mark == "closed");
            EXPECT_EQ(html.find("Plan") != std::string::npos, c.project.has_value());
            auto* line = view.host->page().query(".recent-folder-item span[title]");
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->attribute("title"), view.folders.front().activity.created_at.fmt());
        }
    }

    TEST(RecentFolderView, AChosenFolderBecomesTheWorkingFolderOnceRecorded)
    {
        tarn_core::trace::CaptureSink sink;
        Recent view;
        view.folders = { Recent::folder(view.other) };
        view.mount();
        auto& host = *view.host;

        // While recording fails, the list stays open and the old working folder stays in use; only
        // the log tells of the failure.
        host.calls->fail = true;
        host.page().page().click(*host.page().query(".recent-folder-item"));
        ASSERT_TRUE(host.settle_until([&] { return !error_messages(sink, recent::recent_target).empty(); }));
        EXPECT_TRUE(view.visible.peek());
        EXPECT_EQ(host.workspace().peek().active_notebook().working_dir, view.current);

        host.calls->fail = false;
        host.page().page().click(*host.page().query(".recent-folder-item"));
        ASSERT_TRUE(host.settle_until([&] { return !view.visible.peek(); }));
        EXPECT_EQ(host.workspace().peek().active_notebook().working_dir, view.other);
    }

} // namespace
} // namespace vela_engine::view::explorer
