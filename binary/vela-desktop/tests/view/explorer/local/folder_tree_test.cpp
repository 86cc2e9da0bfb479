/*
 * Renders the local file tree over a temporary folder on disk and checks what the page lists, how
 * it answers clicks and what opening a file does. The fixture builds the folder before a test
 * mounts the view in an ExplorerHost; the test then clicks or writes, settles, and reads the page
 * again. Listings are compared as names in page order, so sorting and grouping are checked along
 * with content. The two tests at the end use no fixture: one covers a root without a name, the
 * other the text of modification times.
 */
#include "vela_engine/view/explorer/local/folder_tree.hpp"

#include "view/explorer/explorer_host.hpp"

#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/shapes.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <test_support/temporary_folder.hpp>
#include <test_support/time_zone.hpp>

#include <algorithm>
#include <fstream>
#include <string>

namespace vela_engine::view::explorer::local {
namespace {

    using vela_engine::testing::explorer_views::error_messages;
    using vela_engine::testing::explorer_views::ExplorerHost;
    namespace bootstrap = tarn_ui::icon::bootstrap;

    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // listing made afterwards sees it whole. Existing content is replaced. The parent folder must
    // already exist: the stream does not create it and reports nothing here.
    void write_file(std::filesystem::path const& path, std::string const& text = "x")
    {
        std::ofstream(path) << text;
    }

    // A working folder with folders and files whose natural order differs from their byte order, a dot file, a
    // non-resource file and a symbolic link.
    struct FolderTreeFixture : ::testing::Test {
        test_support::TemporaryFolder temporary;
        // Built from `temporary`, so it must stay declared after it: members are initialised in
        // declaration order.
        std::filesystem::path root = temporary.path() / "work";

        void SetUp() override
        {
            // Creates the missing parents too, so the root itself comes into being here, before
            // any file is written into it. In byte order dir10 would come before dir2, because '1'
            // sorts before '2'; natural order compares 2 with 10.
            std::filesystem::create_directories(root / "dir10" / "deep");
            std::filesystem::create_directories(root / "dir2");
            write_file(root / "dir10" / "inner.md");
            write_file(root / "file10.txt");
            write_file(root / "file2.md", "# Notes\n");
            write_file(root / ".env");
            write_file(root / "tool.exe");
            // The link points at a file that exists, so its absence from the page cannot be put
            // down to a dangling target.
            std::filesystem::create_symlink(root / "file2.md", root / "link.md");
        }

        Node view() { return component(&ViewLocalFiles, ViewLocalFilesProps { .working_dir = root }); }
    };

    // The names a tree node lists, in page order: its sub-folders ("name/") and its files.
    std::vector<std::string> listed_names(reactive::FakeNode const* tree)
    {
        std::vector<std::string> names;
        // A tree that is not on the page gives an empty list, so a comparison with expected names
        // fails instead of crashing.
        if (tree == nullptr)
            return names;
        for (auto const* child : tree->children) {
            // A child without a class reads as an empty string and matches neither branch, so it
            // is skipped.
            auto const type = child->attribute("class").value_or("");
            // Compared as a whole, trailing space included. A sub-folder's tree has its header as
            // first child, and the name is the header's last child. The added slash tells a folder
            // from a file of the same name.
            if (type == "file-tree ")
                names.push_back(child->children.front()->children.back()->text_content() + "/");
            else if (type.starts_with("file-node"))
                names.push_back(child->children.back()->text_content());
        }
        return names;
    }

    TEST_F(FolderTreeFixture, ShowsTheRootExpandedFoldersFirstInNaturalOrderWithoutLinks)
    {
        ExplorerHost host(view());
        host.settle();
        // The root header names the working folder; its direct children are the two folders, then the files.
        EXPECT_EQ(listed_names(host.page().query(".file-tree-root")),
            (std::vector<std::string> { "dir2/", "dir10/", ".env", "file2.md", "file10.txt", "tool.exe" }));
        auto const html = host.html();
        EXPECT_EQ(html.find("link.md"), std::string::npos);
        // Sub-folders start collapsed: nothing of dir10 is listed.
        EXPECT_EQ(html.find("inner.md"), std::string::npos);
        // The root is expanded here and still draws no down chevron, so a ChevronDown in the page
        // stands for an expanded sub-folder. The next test relies on that.
        EXPECT_TRUE(vela_engine::testing::explorer_views::draws<bootstrap::ChevronRight>(html));
        EXPECT_FALSE(vela_engine::testing::explorer_views::draws<bootstrap::ChevronDown>(html));
    }

    TEST_F(FolderTreeFixture, FoldersExpandAndCollapseAndForgetTheirSubFolders)
    {
        ExplorerHost host(view());
        host.settle();
        // The search finds the element that holds the name; the click goes to its parent, the
        // folder's row.
        auto* dir10 = host.page().page().find_by_text("dir10");
        ASSERT_NE(dir10, nullptr);
        host.page().page().click(*dir10->parent);
        host.settle();
        EXPECT_NE(host.html().find("inner.md"), std::string::npos);
        EXPECT_TRUE(vela_engine::testing::explorer_views::draws<bootstrap::ChevronDown>(host.html()));

        // Expand the nested folder, collapse and expand its parent: the nested one shows collapsed again.
        host.page().page().click(*host.page().page().find_by_text("deep")->parent);
        host.settle();
        EXPECT_EQ(host.page().page().query_all(".folder-node").size(), 4u); // root, dir2, dir10, deep
        host.page().page().click(*host.page().page().find_by_text("dir10")->parent);
        host.settle();
        EXPECT_EQ(host.html().find("inner.md"), std::string::npos);
        host.page().page().click(*host.page().page().find_by_text("dir10")->parent);
        host.settle();
        EXPECT_NE(host.html().find("inner.md"), std::string::npos);
        // Two steps up from the name: first the header row, then the folder's own tree node, whose
        // children are what gets listed.
        EXPECT_TRUE(listed_names(host.page().page().find_by_text("deep")->parent->parent).empty())
            << "a collapsed folder shows its header alone";
    }

    // A folder is read on a worker: while the workers are busy an expanded folder and a refreshed tree show what
    // they showed, and the entries come with the worker's answer.
    TEST_F(FolderTreeFixture, FoldersAreListedOnWorkersAndShowWhatTheyShowedUntilThen)
    {
        ExplorerHost host(view());
        host.settle();
        // Queries the page anew on each call, so the same lambda gives the listing before, during
        // and after the wait.
        auto const root_names = [&] { return listed_names(host.page().query(".file-tree-root")); };
        auto const before = root_names();
        // Written after the first listing, so the name can reach the page only through the refresh
        // below.
        write_file(root / "file3.md");
        {
            // The gate keeps the workers busy until the closing brace of this block, so the checks
            // inside it see the page before any listing has come back.
            vela_engine::testing::WorkerGate gate(host.page(), 2);
            host.page().page().click(*host.page().page().find_by_text("dir10")->parent);
            // Settles the page alone, as the workers cannot answer yet. The host's own settle
            // after the block is what brings the listings in.
            host.page().settle();
            EXPECT_EQ(host.html().find("inner.md"), std::string::npos) << "nothing is read on the UI thread";
            // The first folder row inside the root tree is the root's header. A click on it lists
            // the tree again instead of collapsing it.
            host.page().page().click(*host.page().query(".file-tree-root .folder-node"));
            host.page().settle();
            EXPECT_EQ(root_names(), before) << "the refreshed tree keeps its entries meanwhile";
        }
        host.settle();
        EXPECT_NE(host.html().find("inner.md"), std::string::npos);
        // file3.md lands between file2.md and file10.txt, since the numbers compare as 2, 3, 10.
        EXPECT_EQ(root_names(),
            (std::vector<std::string> { "dir2/", "dir10/", ".env", "file2.md", "file3.md", "file10.txt", "tool.exe" }));
    }

    TEST_F(FolderTreeFixture, RefreshingListsAgainAndAnUnreadableFolderKeepsItsLists)
    {
        ExplorerHost host(view());
        host.settle();
        // Expanded before the new files are written, so the refresh has both the root and an open
        // sub-folder to list again.
        host.page().page().click(*host.page().page().find_by_text("dir10")->parent);
        host.settle();
        write_file(root / "file3.md");
        write_file(root / "dir10" / "more.md");
        EXPECT_EQ(host.html().find("file3.md"), std::string::npos) << "no listing without a refresh";

        host.page().page().click(*host.page().query(".file-tree-root .folder-node"));
        host.settle();
        EXPECT_EQ(listed_names(host.page().query(".file-tree-root")),
            (std::vector<std::string> { "dir2/", "dir10/", ".env", "file2.md", "file3.md", "file10.txt", "tool.exe" }));
        EXPECT_NE(host.html().find("more.md"), std::string::npos) << "expanded sub-folders list again too";

        // A folder that can no longer be read keeps what it showed.
        ASSERT_EQ(::chmod((root / "dir10").c_str(), 0), 0);
        bool const readable_anyway = std::filesystem::is_directory(root / "dir10" / "deep"); // running as root
        host.page().page().click(*host.page().query(".file-tree-root .folder-node"));
        host.settle();
        ::chmod((root / "dir10").c_str(), 0755);
        if (!readable_anyway) {
            EXPECT_NE(host.html().find("more.md"), std::string::npos);
        }
        EXPECT_NE(host.html().find("file3.md"), std::string::npos);
    }

    TEST_F(FolderTreeFixture, ResourceFilesOpenAndRecordWhileOtherFilesAreInert)
    {
        // In place before the host exists, so that errors logged from the first render on would be
        // caught as well.
        tarn_core::trace::CaptureSink sink;
        // Written before the view is mounted, so the first listing already contains it and no
        // refresh is needed.
        write_file(root / "broken.vela", "cells = [ unclosed");
        // Beside the window's notice board, which shows the failure.
        ExplorerHost host(Node::fragment({ view(), component(vela_engine::view::layout::NoticeBoard) }));
        host.settle();
        // Gives the row around a name. The name must be on the page, because the search result is
        // dereferenced unchecked.
        auto row_of = [&](std::string_view name) { return host.page().page().find_by_text(name)->parent; };

        auto* tool = row_of("tool.exe");
        EXPECT_EQ(tool->attribute("class"), "file-node has-text-grey");
        host.page().page().click(*tool);
        host.settle();
        // A click on an inert file leaves the single notebook, still without cells. The later
        // check for cells depends on this starting point.
        EXPECT_EQ(host.workspace().peek().notebooks().size(), 1u);
        EXPECT_TRUE(host.workspace().peek().active_notebook().cells().empty());

        auto* markdown = row_of("file2.md");
        EXPECT_EQ(markdown->attribute("class"), "file-node");
        host.page().page().click(*markdown);
        // Opening finishes some time after the click, so the test waits for the recorded status
        // before it looks at the cells.
        ASSERT_TRUE(host.settle_until([&] { return host.calls->file_status_count() == 1; }));
        EXPECT_FALSE(host.workspace().peek().active_notebook().cells().empty());
        EXPECT_EQ(host.calls->file_statuses.front().first, root / "file2.md");
        // Also the baseline for the next step: with no error logged so far, the wait below can end
        // only through an error that comes later.
        EXPECT_TRUE(error_messages(sink, local_target).empty());

        // A notebook that does not parse opens nothing, is logged and is not recorded.
        host.page().page().click(*row_of("broken.vela"));
        // A failed open adds no record to wait for, so the log entry is the signal that it is
        // over.
        ASSERT_TRUE(host.settle_until([&] { return !error_messages(sink, local_target).empty(); }));
        EXPECT_EQ(host.calls->file_status_count(), 1u);
        EXPECT_EQ(host.workspace().peek().notebooks().size(), 1u);
        auto const errors = error_messages(sink, local_target);
        ASSERT_EQ(errors.size(), 1u);
        // Only the start of the message is fixed, up to the path in backquotes; the parser's own
        // wording follows and may vary.
        EXPECT_TRUE(errors.front().starts_with("fail to read `" + (root / "broken.vela").string() + "`: "))
            << errors.front();
        // There may be no notice at all, so both levels are asserted before the text is read. The
        // notice must carry the same text as the log entry.
        auto const shown = vela_engine::view::layout::current_notices();
        ASSERT_TRUE(shown && shown->latest) << "the failure is shown, not only logged";
        EXPECT_EQ(shown->latest->text, errors.front());
    }

    // The entries mark what the notebooks use, and a write of the workspace renders the tree again only where it
    // changes a mark: a cell that refers to no file leaves every entry as it was.
    TEST_F(FolderTreeFixture, WritesOfTheWorkspaceRenderOnlyTheEntriesWhoseMarkChanges)
    {
        ExplorerHost host(view());
        host.settle();
        // Collects the names of marked entries by going from a visible action menu to its row and
        // taking the row's last child. Folders appear without the slash that listed_names adds.
        auto const marked = [&] {
            std::vector<std::string> names;
            for (auto* menu : host.page().page().query_all(".node-action-visible")) {
                auto const* row = menu->parent;
                names.push_back(row->children.back()->text_content());
            }
            return names;
        };
        auto const file_cell = [](std::filesystem::path const& path) {
            return vela_notebook::cell::Cell { vela_notebook::cell::FileInput { path.string(), {}, false } };
        };
        // `renders` says whether the write may cause any rendering at all, and `marked` is the
        // full set of marks after the step, in sorted order.
        struct Case {
            std::string_view label;
            vela_notebook::cell::Cell cell;
            bool renders;
            std::vector<std::string> marked;
        };
        // The cases build on each other, because the cells stay in one workspace: the third
        // expects file10.txt still marked from the second. In the last case dir2 is collapsed and
        // x.csv was never created, so the mark falls on the folder, which shows that it follows
        // from the path alone.
        Case const cases[] = {
            { "a Markdown cell refers to nothing",
                vela_notebook::cell::Cell { vela_notebook::cell::MarkdownInput { "# a", {} } }, false, {} },
            { "a file cell names a file of the root", file_cell(root / "file10.txt"), true, { "file10.txt" } },
            { "another Markdown cell", vela_notebook::cell::Cell { vela_notebook::cell::MarkdownInput { "# b", {} } },
                false, { "file10.txt" } },
            { "a file cell names a file in a folder", file_cell(root / "dir2" / "x.csv"), true,
                { "dir2", "file10.txt" } },
        };
        ASSERT_TRUE(marked().empty());
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            // Read right before the write. Only a difference counts afterwards, so the number of
            // renders is left open.
            auto const renders = host.page().runtime().statistics().renders;
            host.workspace().update([&](vela_notebook::workspace::Workspace& open) { open.append_cell(c.cell); });
            host.settle();
            EXPECT_EQ(host.page().runtime().statistics().renders != renders, c.renders);
            auto names = marked();
            // Sorted so that the expected lists do not depend on page order.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.marked);
        }
    }

    TEST(FolderTree, RendersNothingForARootWithoutAName)
    {
        // The path "/" has an empty file name, so the view has no name to put in a header and
        // renders its bare container.
        ExplorerHost host(component(&ViewLocalFiles, ViewLocalFilesProps { .working_dir = "/" }));
        EXPECT_EQ(host.html(), R"(<div class="local-files"></div>)");
    }

    TEST(FolderTree, ModificationTimesShowTheFewestExactFractionDigits)
    {
        // The text is in local time, so the zone is fixed for the expected hours to hold on any
        // machine.
        test_support::ScopedTimeZone zone("UTC0");
        struct Case {
            std::uint32_t nanoseconds;
            std::string_view text;
        };
        // Digits come in groups of three. 250000000 ns fits in three digits, 250500000 ns needs
        // six and keeps its closing zeros, 1 ns needs all nine, and zero drops the fraction with
        // its point.
        Case const cases[] = {
            { 0, "2024-05-01 09:03:07" },
            { 250000000, "2024-05-01 09:03:07.250" },
            { 250500000, "2024-05-01 09:03:07.250500" },
            { 1, "2024-05-01 09:03:07.000000001" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(
                modification_time_text(tarn_core::datetime::DateTime::from_unix(1714554187, c.nanoseconds)), c.text);
        }
    }

} // namespace
} // namespace vela_engine::view::explorer::local
