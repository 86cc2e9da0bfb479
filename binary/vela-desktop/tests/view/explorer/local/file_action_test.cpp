/*
 * Drives the menu of a single file through a mounted host page. The table tests compare the whole
 * list of entries, and the icon and visibility class, for paths that need not exist. The fixture
 * tests write real files, click entries by label, and then read the effects from the workspace,
 * the recorded calls, the captured log and the disk. Clicks settle the page before returning, but
 * work done on a worker needs a further wait with settle_until.
 */
#include "vela_engine/view/explorer/local/file_action.hpp"

#include "support/recording_clipboard.hpp"
#include "view/explorer/explorer_host.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>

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
    using vela_engine::view::layout::LayoutSeed;
    namespace lucide = tarn_ui::icon::lucide;

    // The menu's entries in order: labels, "—" for a divider, "(grey) " before an inert entry.
    std::vector<std::string> menu_of(ExplorerHost& host)
    {
        std::vector<std::string> entries;
        auto* content = host.page().query(".dropdown-content");
        // Without menu content the list is empty, so a comparison with the expected entries fails
        // instead of reading through a null pointer.
        if (content == nullptr)
            return entries;
        for (auto const* child : content->children) {
            if (child->tag == "hr")
                entries.push_back("—");
            else if (child->tag == "div")
                entries.push_back("(grey) " + child->text_content());
            else
                entries.push_back(child->text_content());
        }
        return entries;
    }

    // Mounts the menu for one path; adjust lets a test alter the layout seed, for example with a
    // busy panel or a recording clipboard.
    ExplorerHost file_menu(std::filesystem::path const& path, std::function<void(LayoutSeed&)> adjust = {})
    {
        return ExplorerHost(component(&LocalFileAction, LocalFileActionProps { .path = path }), std::move(adjust));
    }

    void click(ExplorerHost& host, std::string_view label)
    {
        auto* entry = find_entry(host.page(), ".dropdown-item", label);
        // A fatal assertion leaves only this helper, not the calling test, so the test carries on
        // with the click not made.
        ASSERT_NE(entry, nullptr) << label;
        host.page().page().click(*entry);
        // Settling here lets callers assert right after a click on whatever does not wait for a
        // worker.
        host.page().settle();
    }

    TEST(LocalFileAction, OffersEntriesByMediaType)
    {
        std::string const view = "View in the side panel", copy = "Copy the path",
                          open = "Open with the default application", translate = "Translate the text",
                          slides = "Generate slides", remove = "Delete";
        struct Case {
            std::filesystem::path file;
            std::vector<std::string> entries;
        };
        // The entries depend on the exact extension: "main.typ" gets view, translate, slides and
        // three exports, while "main.TYP" keeps only copy, open and delete. A file without an
        // extension is not offered for opening, and neither is a ".vela" file, though that one can
        // be viewed.
        Case const cases[] = {
            { "/work/a.vela", { view, copy, "—", translate, slides, "—", remove } },
            { "/work/README", { copy, "—", remove } },
            { "/work/notes.txt", { view, copy, open, "—", translate, slides, "—", remove } },
            { "/work/paper.pdf", { view, copy, open, "—", remove } },
            { "/work/tool.exe", { copy, open, "—", remove } },
            { "/work/main.typ",
                { view, copy, open, "—", translate, slides, "—", "Export as PDF", "Export as PNG", "Export as SVG", "—",
                    remove } },
            { "/work/main.TYP", { copy, open, "—", remove } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.file.native());
            auto host = file_menu(c.file);
            EXPECT_EQ(menu_of(host), c.entries);
        }

        // A page view is inert while the panel holds a page.
        auto busy
            = file_menu("/work/paper.pdf", [](LayoutSeed& seed) { seed.workspace.panel_url = "https://example.org"; });
        // The entry keeps its first place but is drawn as a div, which menu_of reports with the
        // "(grey) " prefix.
        EXPECT_EQ(menu_of(busy).front(), "(grey) " + view);
    }

    TEST(LocalFileAction, MarksTheFileByHowTheNotebooksUseIt)
    {
        // A file cell that names its file as it is, and a Markdown cell read from a document.
        auto const file_cell = [](std::string path) {
            return vela_notebook::cell::Cell { vela_notebook::cell::FileInput { std::move(path), {}, false } };
        };
        auto const markdown_cell = [](std::string path) {
            return vela_notebook::cell::Cell { vela_notebook::cell::MarkdownInput { "# Data", std::move(path) } };
        };
        struct Case {
            std::string_view label;
            std::function<void(LayoutSeed&)> adjust;
            std::string_view status;
        };
        Case const cases[] = {
            { "unused", [](LayoutSeed&) {}, "unused" },
            { "open in a tab",
                [](LayoutSeed& seed) {
                    // The path goes to the last notebook and the first is then made active, so the
                    // file belongs to an open notebook other than the active one.
                    seed.workspace.new_notebook();
                    seed.workspace.notebook_at(seed.workspace.notebooks().size() - 1)->file_path = "/work/data/a.csv";
                    seed.workspace.set_active(0);
                },
                "check" },
            { "a file cell of the active notebook",
                [&](LayoutSeed& seed) { seed.workspace.append_cell(file_cell("/work/data/a.csv")); }, "minus" },
            { "a document cell of the auxiliary notebook",
                [&](LayoutSeed& seed) {
                    auto const id = vela_notebook::notebook::CellId::now_v7();
                    seed.workspace.auxiliary.add_cell(id, markdown_cell("/work/data/a.csv"));
                },
                "check" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            auto host = file_menu("/work/data/a.csv", c.adjust);
            auto const html = host.html();
            auto const classes = host.page().query(".dropdown")->attribute("class").value_or("");
            // Both sides are booleans, so this also fails when an unused file carries the visible
            // class.
            EXPECT_EQ(classes.starts_with("dropdown node-action node-action-visible"), c.status != "unused") << classes;
            // Together these three checks demand exactly one of the icons: for "minus", the plain
            // square and the check must both be absent.
            EXPECT_EQ(draws<lucide::Square>(html), c.status == "unused");
            EXPECT_EQ(draws<lucide::SquareMinus>(html), c.status == "minus");
            EXPECT_EQ(draws<lucide::SquareCheck>(html), c.status == "check");
        }
    }

    // The folder path is built from the temporary member, so temporary must stay declared before
    // it.
    struct FileOnDisk : ::testing::Test {
        test_support::TemporaryFolder temporary;
        std::filesystem::path folder = temporary.path() / "work";

        std::filesystem::path write(std::string const& name, std::string const& text)
        {
            std::filesystem::create_directories(folder);
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before its path is handed out.
            std::ofstream(folder / name) << text;
            return folder / name;
        }
    };

    TEST_F(FileOnDisk, ViewsAResourceInTheAuxiliaryNotebookAndRecordsOnlyWhatOpened)
    {
        tarn_core::trace::CaptureSink sink;
        auto host = file_menu(write("notes.md", "# Notes\n"));
        {
            // The file is read on a worker: nothing is in the panel until a worker has read it.
            vela_engine::testing::WorkerGate gate(host.page(), 2);
            click(host, "View in the side panel");
            EXPECT_TRUE(host.workspace().peek().auxiliary.cells().empty());
            EXPECT_FALSE(host.workspace().peek().panel_open);
        }
        // The gate's scope has ended, so the read can go ahead. The recorded status is the
        // condition waited for, and the workspace is inspected only after it.
        ASSERT_TRUE(host.settle_until([&] { return host.calls->file_status_count() == 1; }));
        auto const workspace = host.workspace().peek();
        EXPECT_TRUE(workspace.panel_open);
        EXPECT_FALSE(workspace.auxiliary.cells().empty());
        EXPECT_EQ(host.calls->file_statuses.front().second, vela_engine::service::activity::Panel::Auxiliary);

        // The unclosed list cannot be read as a notebook. No status will be recorded for it, so
        // the wait below watches the log instead.
        auto broken = file_menu(write("broken.vela", "cells = [ unclosed"));
        click(broken, "View in the side panel");
        ASSERT_TRUE(broken.settle_until([&] { return !error_messages(sink, local_target).empty(); }));
        EXPECT_FALSE(broken.workspace().peek().panel_open);
        EXPECT_EQ(broken.calls->file_status_count(), 0u);
        auto const errors = error_messages(sink, local_target);
        // Both hosts log into the same sink, so a count of one also shows that the successful view
        // logged no error for this target.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().starts_with("fail to read the auxiliary document: ")) << errors.front();
    }

    TEST_F(FileOnDisk, ViewsAPageInThePanelFrame)
    {
        auto host = file_menu(write("paper.pdf", "%PDF-1.4"));
        click(host, "View in the side panel");
        // No further wait is needed here: unlike a document, the page only hands a URL to the
        // panel, and the settle inside click covers that.
        auto const workspace = host.workspace().peek();
        EXPECT_TRUE(workspace.panel_open);
        ASSERT_TRUE(workspace.panel_url.has_value());
        // Only the tail is compared, because the front of the path depends on the temporary
        // folder.
        EXPECT_TRUE(workspace.panel_url->ends_with("/work/paper.pdf")) << *workspace.panel_url;
        EXPECT_EQ(host.calls->file_status_count(), 0u);
    }

    TEST_F(FileOnDisk, CopiesOpensAndDeletesAfterConfirmation)
    {
        tarn_core::trace::CaptureSink sink;
        auto const texts = std::make_shared<vela_engine::testing::ClipboardLog>();
        auto const file = write("a.csv", "a\n");
        // The clipboard and the test share the log, so the copied text can be read back after the
        // click.
        auto host = file_menu(
            file, [&](LayoutSeed& seed) { seed.clipboard = vela_engine::testing::recording_clipboard(texts); });
        click(host, "Copy the path");
        EXPECT_EQ(vela_engine::testing::written_texts(*texts), (std::vector<std::string> { file.native() }));
        click(host, "Open with the default application");
        EXPECT_EQ(host.calls->opened, (std::vector<std::filesystem::path> { file }));

        // This value serves as the sign that the folder trees were told to refresh: it must stay
        // equal to before after a cancelled or failed removal, and differ after a successful one.
        auto const tree_id = host.host.contexts().folder_tree_id;
        auto const before = tree_id.peek();
        click(host, "Delete");
        // The click only opens the question; nothing is removed until answer_message delivers the
        // choice.
        ASSERT_EQ(host.host.services().open_messages().size(), 1u);
        EXPECT_NE(host.host.services().open_messages().front().text.find("a.csv"), std::string::npos);
        host.host.services().answer_message(MessageAnswer::Cancel);
        host.page().settle();
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(tree_id.peek(), before);

        // Removed by another program before the answer: logged, the trees stay as they were.
        click(host, "Delete");
        std::filesystem::remove(file);
        host.host.services().answer_message(MessageAnswer::Ok);
        host.page().settle();
        EXPECT_EQ(tree_id.peek(), before);
        auto const errors = error_messages(sink, local_target);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors.front().starts_with("fail to remove the file: ")) << errors.front();

        // The file is written again so that the last round can succeed where the previous one
        // found nothing to remove.
        write("a.csv", "a\n");
        click(host, "Delete");
        host.host.services().answer_message(MessageAnswer::Ok);
        host.page().settle();
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_NE(tree_id.peek(), before);
    }

} // namespace
} // namespace vela_engine::view::explorer::local
