/*
 * Tests the menu of a hosted file: which entries it offers, how its trigger reflects the open
 * notebooks, and what each entry does to the workspace, the desktop and the storage. The fixture
 * mounts the menu over a storage that works on a temporary folder and records its requests, so a
 * test can check both what was asked and what happened to the files. Clicks go through the
 * entries' labels, and dialogs stay open until the test answers them. The last test leaves the
 * page out and checks the status function directly on a workspace.
 */
#include "vela_engine/view/explorer/hosting/file_action.hpp"

#include "view/explorer/hosting/hosting_host.hpp"

#include <vela_engine/view/explorer/hosting/path_status.hpp>
#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::view::explorer::hosting {
namespace {

    namespace hosting = vela_engine::view::explorer::hosting;
    namespace shapes = tarn_ui::icon::lucide;
    using platform::webview::MessageAnswer;
    using vela_engine::testing::class_tokens;
    using vela_engine::testing::draws;
    using vela_engine::testing::entry_in;
    using vela_engine::testing::HostingHost;
    using vela_engine::testing::RecordedStorage;
    using vela_engine::testing::request_dict;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::PathStatus;
    using vela_notebook::value::Dict;
    using vela_notebook::value::Value;
    using vela_notebook::workspace::Workspace;

    // An address nothing listens at: the web cell of an image fails at once, without leaving the machine.
    constexpr char const* image_url = "http://127.0.0.1:9/dev/abc/docs/cat.png";

    // Lists the menu's direct children in page order, with each separator as "hr" and text nodes
    // skipped, so that one comparison covers the entries, their order and their grouping. Without
    // a menu on the page the list is empty.
    std::vector<std::string> menu_children(reactive::TestPage& page)
    {
        std::vector<std::string> children;
        auto* content = page.query(".dropdown-content");
        if (!content)
            return children;
        for (auto const* child : content->children) {
            if (child->is_text)
                continue;
            children.push_back(child->tag == "hr" ? "hr" : child->text_content());
        }
        return children;
    }

    // m_store is the folder behind the storage and m_local receives downloads; keeping them apart
    // lets a test see a file arrive in one and vanish from the other. m_storage is empty until
    // mount is called.
    class HostingFileMenu : public ::testing::Test {
    protected:
        // Each call writes the image again and makes a new recorded storage, so m_storage and its
        // requests belong to the latest mount. Without a url the menu is that of an object that
        // has no address. The "fs" given here comes back as the scheme of each request.
        std::unique_ptr<HostingHost> mount(std::filesystem::path path, std::optional<std::string> url,
            std::function<void(vela_engine::view::layout::LayoutSeed&)> adjust = {})
        {
            m_store.write("docs/cat.png", "png");
            m_storage = RecordedStorage::local_folder(m_store.path());
            return std::make_unique<HostingHost>(
                component(&hosting::HostingFileAction,
                    hosting::HostingFileActionProps { .path = std::move(path), .url = std::move(url) }),
                "fs", m_storage, std::move(adjust));
        }

        // The ASSERT needs a function returning void, and it ends only this helper: the test goes
        // on after a missing entry, with the failure recorded. Settling until idle lets the
        // click's effects show before the caller checks them.
        static void click(HostingHost& host, std::string_view label)
        {
            auto* entry = entry_in(&host.page().page().root(), label);
            ASSERT_NE(entry, nullptr) << label;
            host.page().page().click(*entry);
            host.settle_idle();
        }

        test_support::TemporaryFolder m_store;
        test_support::TemporaryFolder m_local;
        std::shared_ptr<RecordedStorage> m_storage;
    };

    TEST_F(HostingFileMenu, ShowsTheEntriesTheObjectAllows)
    {
        struct Case {
            char const* path;
            std::optional<std::string> url;
            std::vector<std::string> children;
        };
        // An entry for the image needs both an address and an image's file name: cat.png without
        // an address gets the same short menu as a text file, and report.pdf with one gets no
        // image entries. A name without an extension, such as README, counts as an ordinary file.
        // Without an address the copy entry offers the path instead.
        Case const cases[] = {
            { "docs/notes.txt", std::nullopt, { "Copy the path", "hr", "Download the file", "hr", "Delete" } },
            { "docs/cat.png", std::nullopt, { "Copy the path", "hr", "Download the file", "hr", "Delete" } },
            { "docs/cat.png", std::string(image_url),
                { "View in the side panel", "Copy the address", "Open in the browser", "hr", "Recognize the image",
                    "Translate the image", "Interpret the image", "hr", "Download the file", "hr", "Delete" } },
            { "docs/report.pdf", std::string("https://vela.example.test/docs/report.pdf"),
                { "View in the side panel", "Copy the address", "Open in the browser", "hr", "Download the file", "hr",
                    "Delete" } },
            { "docs/README", std::string("https://vela.example.test/docs/README"),
                { "View in the side panel", "Copy the address", "Open in the browser", "hr", "Download the file", "hr",
                    "Delete" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.path);
            auto host = mount(c.path, c.url);
            EXPECT_EQ(menu_children(host->page()), c.children);
        }
    }

    TEST_F(HostingFileMenu, TheTriggerFollowsTheOpenNotebooks)
    {
        auto host = mount("docs/cat.png", std::string(image_url));
        auto& page = host->page();
        // Queried on each use, since the trigger's content changes with the status and a kept node
        // could be outdated.
        auto trigger = [&] { return page.query(".dropdown-trigger span"); };
        // No notebook uses the object yet: an empty square, and no class that keeps the action
        // visible.
        EXPECT_TRUE(draws<shapes::Square>(trigger()));
        EXPECT_EQ(class_tokens(page.query(".dropdown")),
            (std::vector<std::string> { "dropdown", "node-action", "is-hoverable" }));

        // A web cell of the active notebook refers to the object.
        host->layout().contexts().workspace.update(
            [](Workspace& workspace) { workspace.append_cell(CellInput::from_kind(CellType::Web, image_url)); });
        host->settle_idle();
        // A reference from a cell changes the mark and also adds node-action-visible, so the
        // status shows in the classes as well as in the icon.
        EXPECT_TRUE(draws<shapes::SquareMinus>(trigger()));
        EXPECT_EQ(class_tokens(page.query(".dropdown")),
            (std::vector<std::string> { "dropdown", "node-action", "node-action-visible", "is-hoverable" }));

        // A notebook opened from the object's folder is the object's own document.
        host->layout().contexts().workspace.update([](Workspace& workspace) {
            // The new notebook becomes the active one, and the document address is set on it. The
            // web cell was added to the earlier notebook, so the object is now both referred to
            // and open, and the open document decides the mark.
            workspace.new_notebook();
            workspace.active_notebook().document_url = "http://127.0.0.1:9/dev/abc/docs/cat.png";
        });
        host->settle_idle();
        EXPECT_TRUE(draws<shapes::SquareCheck>(trigger()));
    }

    TEST_F(HostingFileMenu, ViewsOpensAndCopiesTheAddress)
    {
        auto host = mount("docs/cat.png", std::string(image_url));
        click(*host, "View in the side panel");
        auto const& workspace = host->layout().contexts().workspace.peek();
        EXPECT_EQ(workspace.panel_url, image_url);
        EXPECT_TRUE(workspace.panel_open);
        // Viewing uses the side panel and leaves the notebook without a new cell, unlike the image
        // entries.
        EXPECT_EQ(workspace.active_notebook().cell_order().size(), 0U);

        click(*host, "Open in the browser");
        EXPECT_EQ(host->opened(), std::vector<std::string> { image_url });

        // Without a system clipboard the copy fails, and says so in the log only.
        tarn_core::trace::CaptureSink capture;
        // The capture starts after the earlier clicks, so the single event expected below can come
        // only from this copy.
        click(*host, "Copy the address");
        auto const events = capture.events_of(hosting::log_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to copy path to clipboard: no system clipboard");
        // Viewing, opening and copying work from the address alone, without asking the storage.
        EXPECT_TRUE(m_storage->requests().empty());
    }

    TEST_F(HostingFileMenu, DownloadsAndRemovesTheObject)
    {
        // The picker starts in the active notebook's working folder.
        auto host = mount("docs/cat.png", std::nullopt, [&](vela_engine::view::layout::LayoutSeed& seed) {
            seed.workspace.active_notebook().working_dir = m_local.path();
        });
        auto& desktop = host->layout().services();
        click(*host, "Download the file");
        ASSERT_EQ(desktop.open_file_dialogs().size(), 1U);
        EXPECT_EQ(desktop.open_file_dialogs()[0].kind, platform::webview::FileDialogKind::Folder);
        EXPECT_EQ(desktop.open_file_dialogs()[0].start_folder, m_local.path());
        ASSERT_TRUE(desktop.answer_files({ m_local.path() }));
        // The download has to be finished before the deletion starts, because both concern the
        // same stored file.
        ASSERT_TRUE(host->settle_requests(1));
        click(*host, "Delete");
        ASSERT_EQ(desktop.open_messages().size(), 1U);
        EXPECT_NE(desktop.open_messages()[0].text.find("cat.png"), std::string::npos);
        // The confirmation names cat.png and leaves out the folder part of docs/cat.png.
        EXPECT_EQ(desktop.open_messages()[0].text.find("docs"), std::string::npos) << "only the file's name is shown";
        ASSERT_TRUE(desktop.answer_message(MessageAnswer::Ok));
        ASSERT_TRUE(host->settle_requests(2));

        Value const scheme(std::string("fs"));
        // The requests are compared whole and in order. A download names its source remote_path
        // and adds the chosen local folder and recursive as false, while a removal has just a path
        // besides its scheme and operation.
        EXPECT_EQ(m_storage->requests(),
            (std::vector<Dict> {
                request_dict({ { "scheme", scheme }, { "operation", Value(std::string("download")) },
                    { "remote_path", Value(std::string("docs/cat.png")) }, { "recursive", Value(false) },
                    { "local_dir", Value(m_local.path().string()) } }),
                request_dict({ { "scheme", scheme }, { "operation", Value(std::string("remove")) },
                    { "path", Value(std::string("docs/cat.png")) } }),
            }));
        // The storage carries the requests out on real files: the copy holds the three bytes
        // written by mount, and the original is gone.
        EXPECT_EQ(test_support::read_file(m_local.path() / "cat.png"), "png");
        EXPECT_FALSE(std::filesystem::exists(m_store.path() / "docs/cat.png"));

        // Cancelled, neither sends anything.
        click(*host, "Download the file");
        // An empty list is the picker's cancelled answer, and the message box has its own Cancel.
        // The request count then stays at the two from before.
        ASSERT_TRUE(desktop.answer_files({}));
        click(*host, "Delete");
        ASSERT_TRUE(desktop.answer_message(MessageAnswer::Cancel));
        host->settle_idle();
        EXPECT_EQ(m_storage->requests().size(), 2U);
    }

    TEST_F(HostingFileMenu, AFailedRemovalIsLoggedAndListsNothingAgain)
    {
        tarn_core::trace::CaptureSink capture;
        auto host = mount("docs/cat.png", std::nullopt);
        // The storage is made to refuse every request from here on, whatever it asks, so the
        // removal reaches it and comes back with this text.
        m_storage->fail_when([](Dict const&) { return std::optional<std::string>("permission denied"); });
        // A changed identifier would make the tree list its folders again, which is needless when
        // nothing was removed.
        auto const before = host->layout().contexts().folder_tree_id.peek();
        click(*host, "Delete");
        // Yes confirms the removal here, where the test above confirms with Ok: both answers have
        // to be accepted.
        ASSERT_TRUE(host->layout().services().answer_message(MessageAnswer::Yes));
        ASSERT_TRUE(host->settle_requests(1));
        EXPECT_EQ(host->layout().contexts().folder_tree_id.peek(), before);
        auto const events = capture.events_of(hosting::log_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to remove the file: permission denied");
    }

    TEST_F(HostingFileMenu, AnImageEntryAppendsItsTwoCellsAndRunsThem)
    {
        auto host = mount("docs/cat.png", std::string(image_url), [](vela_engine::view::layout::LayoutSeed& seed) {
            // The auxiliary notebook in use does not take the cells.
            seed.workspace.panel_open = true;
        });
        // Each entry appends a web cell and then a chat cell, so two clicks give four cells in the
        // order web, chat, web, chat.
        click(*host, "Recognize the image");
        click(*host, "Interpret the image");

        auto const& workspace = host->layout().contexts().workspace.peek();
        // The open panel makes the auxiliary notebook a possible target, so it is checked to have
        // stayed empty.
        EXPECT_TRUE(workspace.auxiliary.cell_order().empty());
        auto const& notebook = workspace.active_notebook();
        ASSERT_EQ(notebook.cell_order().size(), 4U);
        EXPECT_TRUE(notebook.has(vela_notebook::notebook::NotebookFlag::Modified));
        std::vector<vela_notebook::cell::InputKind> kinds;
        for (auto const& id : notebook.cell_order()) {
            auto const& cell = notebook.cells().at(id);
            kinds.push_back(cell.input.kind());
            // An output exists for a cell once it has been run, so this holds without a separate
            // run command.
            EXPECT_TRUE(notebook.outputs().contains(id)) << "each cell runs at once";
        }
        auto const web = vela_notebook::cell::InputKind::Web;
        auto const chat = vela_notebook::cell::InputKind::Chat;
        EXPECT_EQ(kinds, (std::vector<vela_notebook::cell::InputKind> { web, chat, web, chat }));
        auto const& first = notebook.cells().at(notebook.cell_order()[0]);
        EXPECT_EQ(first.input.source(), image_url);
        EXPECT_TRUE(first.has(vela_notebook::cell::CellFlag::OutputKind));
        // The chat cell's text contains the image's address and a blank line. Its counterpart from
        // the second entry is at index 3, after that entry's own web cell.
        auto const chat_source = std::string(notebook.cells().at(notebook.cell_order()[1]).input.source());
        EXPECT_NE(chat_source.find(image_url), std::string::npos) << chat_source;
        EXPECT_NE(chat_source.find("\n\n"), std::string::npos) << chat_source;
        EXPECT_NE(chat_source, std::string(notebook.cells().at(notebook.cell_order()[3]).input.source()))
            << "each entry asks with its own prompt";
    }

    TEST(HostingPathStatus, AnyOpenDocumentFirstThenTheActiveThenTheAuxiliaryNotebook)
    {
        // The folder's address ends with a slash, and that slash keeps neighbours apart:
        // docs/cat.png lies below it, while docsx/a.vela does not, although both begin with docs.
        auto const url = std::string("https://vela.example.test/dev/abc/docs/");
        struct Case {
            char const* name;
            std::function<void(Workspace&)> arrange;
            PathStatus status;
        };
        Case const cases[] = {
            { "nothing open", [](Workspace&) {}, PathStatus::Unused },
            { "a web cell of the active notebook",
                [&](Workspace& w) { w.append_cell(CellInput::from_kind(CellType::Web, url + "cat.png")); },
                PathStatus::FileReference },
            { "a web cell of the auxiliary notebook",
                [&](Workspace& w) { w.auxiliary.append_cell(CellInput::from_kind(CellType::Web, url + "cat.png")); },
                PathStatus::FileReference },
            { "a document of a notebook in another tab",
                [&](Workspace& w) {
                    // The document is set before the new notebook takes over as the active one.
                    // The expected status can therefore be found only by looking beyond the active
                    // notebook.
                    w.active_notebook().document_url = url + "notes.vela";
                    w.new_notebook();
                },
                PathStatus::OwnFile },
            { "an address that only shares a prefix",
                [&](Workspace& w) {
                    w.active_notebook().document_url = "https://vela.example.test/dev/abc/docsx/a.vela";
                },
                PathStatus::Unused },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case starts from a fresh workspace, so a cell or document from one arrangement
            // cannot decide the status of the next.
            Workspace workspace;
            c.arrange(workspace);
            EXPECT_EQ(hosting::hosting_path_status(workspace, "docs/", url), c.status);
        }
    }

} // namespace
} // namespace vela_engine::view::explorer::hosting
