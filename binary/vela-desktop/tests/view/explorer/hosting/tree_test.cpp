/*
 * Mounts the hosting tree in a test page and checks what its clicks send to storage, what its rows
 * then show and what is logged or noticed on failure. Most tests share a fixture with a small
 * folder on disk, served by a recording storage that can be told to fail. The usual course is to
 * mount, wait for the root's listing, click a row or menu entry, wait for the expected number of
 * requests, then compare requests and rows. The waiting matters, because answers arrive after the
 * click has returned. File rows and the joining of folder names are tested without the fixture.
 */
#include "vela_engine/view/explorer/hosting/tree.hpp"

#include "view/explorer/hosting/hosting_host.hpp"

#include <vela_engine/view/explorer/hosting/request.hpp>
#include <vela_engine/view/explorer/hosting/root_action.hpp>
#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <support/service_context.hpp>
#include <test_support/loopback_server.hpp>
#include <test_support/temporary_folder.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace vela_engine::view::explorer::hosting {
namespace {

    namespace hosting = vela_engine::view::explorer::hosting;
    using vela_engine::testing::HostingHost;
    using vela_engine::testing::RecordedStorage;
    using vela_engine::testing::request_dict;
    using vela_engine::testing::row_of;
    using vela_notebook::value::Dict;
    using vela_notebook::value::Value;

    // The exact request expected for one level of the tree; recursive stays false because deeper
    // folders are listed when they are opened.
    Dict list_request(std::string path)
    {
        return request_dict({ { "scheme", Value(std::string("fs")) }, { "operation", Value(std::string("list")) },
            { "path", Value(std::move(path)) }, { "recursive", Value(false) } });
    }

    // The names of the folder and file rows below the root, in document order: the last span of each row.
    std::vector<std::string> shown_names(reactive::TestPage& page)
    {
        std::vector<std::string> names;
        // The query also meets the root's row and divs that are no rows, so the checks below pick
        // out the named ones.
        for (auto* row : page.page().query_all(".file-tree-root div")) {
            // The whole class text is compared, so a div with further classes beside "folder-node"
            // or "file-node" is passed over.
            auto const classes = row->attribute("class").value_or("");
            if ((classes != "folder-node" && classes != "file-node") || row->children.empty())
                continue;
            auto const* name = row->children.back();
            // A row whose last child is a text, another element or just an icon has no name to
            // give and is left out.
            if (!name->is_text && name->tag == "span" && name->attribute("class") != "icon")
                names.push_back(name->text_content());
        }
        return names;
    }

    class HostingTree : public ::testing::Test {
    protected:
        // Fills the store with two levels of folders. "a10" and "a9" are there to show natural
        // order in the rows: plain text order would put "a10" first.
        HostingTree()
        {
            m_store.write("docs/a.txt", "a");
            m_store.write("docs/sub/b.txt", "b");
            m_store.write("b.png", "png");
            m_store.folder("a10");
            m_store.folder("a9");
        }

        // Makes a new recorder for each call, so its requests start from none, and returns once
        // the tree is mounted; the caller still has to wait for the first listing.
        std::unique_ptr<HostingHost> mount(std::string scheme = "fs")
        {
            m_storage = RecordedStorage::local_folder(m_store.path());
            auto host = std::make_unique<HostingHost>(
                component(&hosting::ViewHostingFiles, hosting::ViewHostingFilesProps { .root_path = "/dev/abc/" }),
                std::move(scheme), m_storage);
            return host;
        }

        test_support::TemporaryFolder m_store;
        std::shared_ptr<RecordedStorage> m_storage;
    };

    TEST_F(HostingTree, ListsTheStorageRootAtOnceAndEachFolderOnlyWhileOpen)
    {
        auto host = mount();
        // Waits until one request has been made and answered; the rows are not there before that.
        ASSERT_TRUE(host->settle_requests(1));
        auto& page = host->page();
        EXPECT_EQ(m_storage->requests(), std::vector<Dict> { list_request("/") });
        // The root row shows the root's name (the trigger span) and its menu; closed children list nothing.
        EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "b.png" }));
        auto* root = page.query(".hosting-files div");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->attribute("class"), "file-tree file-tree-root");
        ASSERT_NE(row_of(page, "docs"), nullptr);
        // The trailing space is part of the class text for a folder below the root, where the
        // root's tree has "file-tree-root".
        EXPECT_EQ(row_of(page, "docs")->parent->attribute("class"), "file-tree ");
        EXPECT_EQ(page.query(".is-uppercase")->attribute("title"), "/dev/abc/");

        page.page().click(*row_of(page, "docs"));
        // Two in total: the root's listing and that of "docs". The root is not listed again when a
        // folder opens.
        ASSERT_TRUE(host->settle_requests(2));
        EXPECT_EQ(m_storage->requests().back(), list_request("docs/"));
        EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "sub", "a.txt", "b.png" }));

        // Closing drops the entries without a request; opening again lists once more.
        page.page().click(*row_of(page, "docs"));
        // No request is expected from closing, so there is no count to wait for; the page is left
        // to become idle instead.
        host->settle_idle();
        EXPECT_EQ(m_storage->requests().size(), 2U);
        EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "b.png" }));
        page.page().click(*row_of(page, "docs"));
        ASSERT_TRUE(host->settle_requests(3));
        EXPECT_EQ(m_storage->requests().back(), list_request("docs/"));
        EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "sub", "a.txt", "b.png" }));
    }

    // The shared tree id is what refreshes the tree: open nodes list again when it changes, and
    // the nil id empties the tree. Clicking the root's row or its Refresh entry sets a new id.
    TEST_F(HostingTree, ANewTreeIdListsEveryOpenNodeAgainAndTheNilIdListsNothing)
    {
        auto host = mount();
        ASSERT_TRUE(host->settle_requests(1));
        auto& page = host->page();
        page.page().click(*row_of(page, "docs"));
        ASSERT_TRUE(host->settle_requests(2));
        // Empties the recorded list, but the count that settle_requests() waits for runs on: the
        // next wait is for 3, although requests() then holds one entry.
        m_storage->clear();

        // A default-built Uuid is the nil one.
        host->layout().contexts().folder_tree_id.set(
            vela_engine::extension::file::FolderTreeId { tarn_core::uuid::Uuid() });
        host->settle_idle();
        EXPECT_TRUE(m_storage->requests().empty());
        EXPECT_TRUE(shown_names(page).empty()) << "only the root row is left";

        // The root row's click renews the id: the root lists again, its children come back closed.
        page.page().click(*page.query(".file-tree-root .folder-node"));
        ASSERT_TRUE(host->settle_requests(3));
        EXPECT_EQ(m_storage->requests(), std::vector<Dict> { list_request("/") });
        EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "b.png" }));

        // With "docs" open, a renewal lists the root and "docs", not the closed "a9".
        page.page().click(*row_of(page, "docs"));
        ASSERT_TRUE(host->settle_requests(4));
        m_storage->clear();
        page.page().click(*page.query(".file-tree-root .folder-node"));
        // From 4 to 6: one listing for the root and one for the open "docs".
        ASSERT_TRUE(host->settle_requests(6));
        // The order counts as well: the root is listed before the folder below it.
        EXPECT_EQ(m_storage->requests(), (std::vector<Dict> { list_request("/"), list_request("docs/") }));
        EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "sub", "a.txt", "b.png" }));

        // The root menu's refresh does the same, and its click does not reach the row (one renewal, not two).
        page.page().click(*vela_engine::testing::entry_in(page.query(".file-tree-root .folder-node"), "Refresh"));
        ASSERT_TRUE(host->settle_requests(8));
        // Two from the click on the row and two from Refresh. Had the click on the entry also
        // reached the row, there would be more.
        EXPECT_EQ(m_storage->requests().size(), 4U);
    }

    TEST_F(HostingTree, AFailedListingIsLoggedAndKeepsTheEntriesShown)
    {
        // Set up before the tree is mounted, so that one event at the end also means the first,
        // successful listing logged no error.
        tarn_core::trace::CaptureSink capture;
        auto host = mount();
        ASSERT_TRUE(host->settle_requests(1));
        auto& page = host->page();
        // Set after the first listing has been answered, so the tree has entries to keep when the
        // next one fails.
        m_storage->fail_when([](Dict const&) { return std::optional<std::string>("the service is down"); });
        page.page().click(*vela_engine::testing::entry_in(page.query(".file-tree-root .folder-node"), "Refresh"));
        ASSERT_TRUE(host->settle_requests(2));

        EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "b.png" }));
        // The error text appears inside the tree, beside the rows that stay.
        ASSERT_NE(page.query(".file-tree-root .help"), nullptr);
        EXPECT_EQ(page.query(".file-tree-root .help")->text_content(), "the service is down");
        // Filtered by the hosting log target, so messages from other parts do not disturb the
        // count.
        auto const events = capture.events_of(hosting::log_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
        EXPECT_EQ(events[0].field("message"), "fail to list hosting files: the service is down");
    }

    // A file sent into an open folder of a store that has stopped: the request's failure is the notice left shown, and
    // the folder is not listed again before the answer (a listing failing then would take the notice's place).
    TEST_F(HostingTree, AFailedWriteIntoAnOpenFolderIsTheNoticeShown)
    {
        tarn_core::trace::CaptureSink capture;
        test_support::TemporaryFolder local;
        auto const file = local.write("notes.txt", "notes");
        struct Case {
            char const* label;
            bool chooses_files;
            std::string failure;
        };
        // Both ways of sending a file end in the same upload request, but each has its own wording
        // for the failure. Pasting takes the path from the clipboard, while uploading waits for
        // the file dialog to be answered.
        Case const cases[] = {
            { "Paste from the clipboard", false, "fail to paste the file: the store stopped" },
            { "Upload files", true, "fail to upload the file: the store stopped" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            // A new recorder for each case, so neither the failure rule nor the request count of
            // the case before carries over.
            m_storage = RecordedStorage::local_folder(m_store.path());
            // The notice board is mounted beside the tree because the failure is expected as a
            // notice and not as a text inside the tree.
            HostingHost host(
                Node::fragment({ component(&hosting::ViewHostingFiles, hosting::ViewHostingFilesProps { "/dev/abc/" }),
                    component(vela_engine::view::layout::NoticeBoard) }),
                "fs", m_storage);
            host.layout().services().clipboard_text = file.string();
            auto& page = host.page();
            ASSERT_TRUE(host.settle_requests(1));
            page.page().click(*row_of(page, "docs"));
            ASSERT_TRUE(host.settle_requests(2));
            m_storage->clear();
            // From here on listings would fail too. That is what makes the test strict: a listing
            // sent too early would put its own failure in place of the upload's.
            m_storage->fail_when([](Dict const&) { return std::optional<std::string>("the store stopped"); });

            page.page().click(*vela_engine::testing::entry_in(row_of(page, "docs"), c.label));
            host.settle_idle();
            if (c.chooses_files) {
                ASSERT_TRUE(host.layout().services().answer_files({ file }));
            }
            // The third request is the failed upload, after the listings of the root and of
            // "docs".
            ASSERT_TRUE(host.settle_requests(3));

            auto const requests = m_storage->requests();
            ASSERT_EQ(requests.size(), 1U) << "only the write is sent";
            EXPECT_EQ(requests.front().find("operation")->as_string(), "upload");
            auto const shown = vela_engine::view::layout::current_notices();
            // Checked before the text is read, since there may be no notice at all.
            ASSERT_TRUE(shown && shown->latest) << "the failure is shown, not only logged";
            EXPECT_EQ(shown->latest->text, c.failure);
            EXPECT_EQ(shown_names(page), (std::vector<std::string> { "a9", "a10", "docs", "sub", "a.txt", "b.png" }))
                << "the folder keeps what it showed";
        }
    }

    // Uses the plain layout host without a recording storage, so the request goes the way it does
    // in the program.
    TEST_F(HostingTree, ShowsTheStorageErrorWhenNoStoreIsConfigured)
    {
        // No scheme and no hosted-store settings: the storage cell's own entry refuses with its clear error.
        vela_engine::testing::LayoutHost host(
            component(&hosting::ViewHostingFiles, hosting::ViewHostingFilesProps { .root_path = "/dev/abc/" }));
        // There is no recorder to count requests here, so the page itself is polled until the
        // error text shows.
        ASSERT_TRUE(vela_engine::testing::HostingHost::settle_page_until(
            host.page(), [&] { return host.page().query(".help"); }));
        EXPECT_EQ(host.page().query(".help")->text_content(), "the hosted object store is not configured");
    }

    TEST_F(HostingTree, CreatesFoldersUnderTheRootAndUnderAFolder)
    {
        auto host = mount();
        ASSERT_TRUE(host->settle_requests(1));
        auto& page = host->page();
        // The exact creation request; it has no "recursive" key, unlike a listing.
        auto create_dir = [](std::string path) {
            return request_dict({ { "scheme", Value(std::string("fs")) },
                { "operation", Value(std::string("create_dir")) }, { "path", Value(std::move(path)) } });
        };

        page.page().click(*vela_engine::testing::entry_in(page.query(".file-tree-root .folder-node"), "New folder"));
        host->settle_idle();
        auto* input = page.query("input[name=dir_name]");
        ASSERT_NE(input, nullptr);
        page.page().type_text(*input, "reports");
        // The change event is what commits the name; the typing before it sends nothing.
        page.page().change(*input, "reports");
        ASSERT_TRUE(host->settle_requests(3)); // the creation, then the root's listing
        auto requests = m_storage->requests();
        // Request 0 was the first listing. The root's path "/" already ends in a separator, so the
        // name follows it directly.
        EXPECT_EQ(requests[1], create_dir("/reports"));
        EXPECT_TRUE(std::filesystem::is_directory(m_store.path() / "reports"));
        EXPECT_EQ(page.query("input[name=dir_name]"), nullptr) << "the entry closes";
        EXPECT_NE(row_of(page, "reports"), nullptr);

        // Under "docs/" (closed): the menu opens the folder and the name is appended to its path.
        page.page().click(*vela_engine::testing::entry_in(row_of(page, "docs"), "New folder"));
        ASSERT_TRUE(host->settle_requests(4)); // the folder's listing
        input = page.query("input[name=dir_name]");
        ASSERT_NE(input, nullptr);
        // A name may hold a separator: "docs/" and "x/y" give "docs/x/y", and both levels are
        // created.
        page.page().change(*input, "x/y");
        // Three more than before: the creation, then the listings of the root and of "docs", which
        // is open by now.
        ASSERT_TRUE(host->settle_requests(7));
        requests = m_storage->requests();
        // Index 4 is the creation, after the root's listing, the creation of "reports", the root's
        // second listing and that of "docs".
        EXPECT_EQ(requests[4], create_dir("docs/x/y"));
        EXPECT_TRUE(std::filesystem::is_directory(m_store.path() / "docs/x/y"));

        // An empty commit closes the entry and sends nothing.
        page.page().click(*vela_engine::testing::entry_in(row_of(page, "docs"), "New folder"));
        host->settle_idle();
        // Stands for a user who leaves the field without giving a name.
        page.page().change(*page.query("input[name=dir_name]"), "");
        host->settle_idle();
        EXPECT_EQ(page.query("input[name=dir_name]"), nullptr);
        EXPECT_EQ(m_storage->requests().size(), 7U);
    }

    TEST_F(HostingTree, TheMemoryServiceAnswersTheRootMenusRequests)
    {
        // A store of its own for every request: the creation succeeds, and the listing after it finds nothing.
        m_storage = RecordedStorage::storage_cell([](Dict&) {});
        HostingHost host(
            component(&hosting::ViewHostingFiles, hosting::ViewHostingFilesProps { .root_path = "/dev/abc/" }),
            "memory", m_storage);
        // The first listing of an empty store succeeds and shows no rows.
        ASSERT_TRUE(host.settle_requests(1));
        auto& page = host.page();
        page.page().click(*vela_engine::testing::entry_in(page.query(".file-tree-root .folder-node"), "New folder"));
        host.settle_idle();
        page.page().change(*page.query("input[name=dir_name]"), "reports");
        // The listing of the root, the creation and the listing that follows it.
        ASSERT_TRUE(host.settle_requests(3));
        Value const scheme(std::string("memory"));
        auto const list_root = request_dict({ { "scheme", scheme }, { "operation", Value(std::string("list")) },
            { "path", Value(std::string("/")) }, { "recursive", Value(false) } });
        EXPECT_EQ(m_storage->requests(),
            (std::vector<Dict> { list_root,
                request_dict({ { "scheme", scheme }, { "operation", Value(std::string("create_dir")) },
                    { "path", Value(std::string("/reports")) } }),
                list_root }));
        EXPECT_EQ(page.query(".help"), nullptr) << "no request failed";
        // No row for "reports" appears, because rows come from a listing's answer and are not
        // added on the strength of a successful creation.
        EXPECT_TRUE(shown_names(page).empty());
    }

    TEST_F(HostingTree, AFailedCreationClosesTheEntryAndListsNothingAgain)
    {
        tarn_core::trace::CaptureSink capture;
        auto host = mount();
        ASSERT_TRUE(host->settle_requests(1));
        auto& page = host->page();
        // Refuses creations and lets listings through, so a listing sent after the failure would
        // succeed and be counted.
        m_storage->fail_when([](Dict const& request) -> std::optional<std::string> {
            if (request.find("operation")->as_string() == "create_dir")
                return "access denied";
            return std::nullopt;
        });
        page.page().click(*vela_engine::testing::entry_in(page.query(".file-tree-root .folder-node"), "New folder"));
        host->settle_idle();
        page.page().change(*page.query("input[name=dir_name]"), "reports");
        // The root's listing and the refused creation; a third request would mean the tree was
        // refreshed for nothing.
        ASSERT_TRUE(host->settle_requests(2));
        // The field closes on failure as well, so the name has to be entered again to retry.
        EXPECT_EQ(page.query("input[name=dir_name]"), nullptr);
        EXPECT_EQ(m_storage->requests().size(), 2U);
        auto const events = capture.events_of(hosting::log_target);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].field("message"), "fail to create the directory: access denied");
    }

    // Clicks three file rows: one with an address that is not opened, one that is served and one
    // that cannot be reached. A real loopback server counts the reads, and the activity is
    // followed through the statements sent to the test database.
    TEST(HostingFileRows, OpenTheirWebAddressAsADocumentAndRecordIt)
    {
        vela_notebook::notebook::Notebook served;
        // One cell, which the opened document is recognised by further down.
        served.read_sql("SELECT 1");
        // Atomic because the server handles requests on a thread of its own while the test reads
        // the count.
        std::atomic<int> reads { 0 };
        test_support::LoopbackServer server;
        server.server().Get("/dev/abc/notes.vela", [&](httplib::Request const&, httplib::Response& response) {
            ++reads;
            response.set_content(served.to_toml(), "text/plain");
        });
        ASSERT_TRUE(server.start());
        // Taken after the start, when the server has its port.
        auto const url = server.url("/dev/abc/notes.vela");

        // Builds a file element with the two fields a row needs here: the path for its name and
        // the address it opens.
        auto file = [](std::string path, std::string address) {
            vela_notebook::value::Dict dict;
            dict.insert("path", Value(std::move(path)));
            dict.insert("url", Value(std::move(address)));
            return Value(std::move(dict));
        };
        vela_notebook::value::Dict listing;
        listing.insert("folders", Value(vela_notebook::value::List {}));
        listing.insert("files",
            Value(vela_notebook::value::List { file("notes.vela", url), file("secret.vela", "file:///etc/passwd"),
                file("gone.vela", "http://127.0.0.1:9/dev/abc/gone.vela") }));
        // Answers whatever is asked with the same listing, so no files are needed behind the rows.
        auto storage = std::make_shared<RecordedStorage>(
            [answer = Value(listing)](Dict) -> vela_notebook::Result<Value> { return answer; });
        vela_engine::testing::ServiceFixture services;
        HostingHost host(
            component(&hosting::ViewHostingFiles, hosting::ViewHostingFilesProps { .root_path = "/dev/abc/" }), "fs",
            storage, {}, &services.context);
        ASSERT_TRUE(host.settle_requests(1));
        auto& page = host.page();
        auto const& workspace = host.layout().contexts().workspace;

        // A row whose address is not a web address does nothing.
        page.page().click(*row_of(page, "secret.vela"));
        host.settle_idle();
        EXPECT_EQ(reads, 0);
        // Nothing was opened and, as the next line checks, no activity was recorded either: the
        // row stays inert from end to end.
        EXPECT_TRUE(workspace.peek().active_notebook().cell_order().empty());
        EXPECT_TRUE(services.database.take_statements().empty());

        page.page().click(*row_of(page, "notes.vela"));
        // take_statements() hands over what has gathered and leaves none behind, so the statements
        // are collected here across the repeated calls of the condition.
        std::vector<std::string> statements;
        ASSERT_TRUE(host.settle_until([&] {
            for (auto& statement : services.database.take_statements())
                statements.push_back(std::move(statement));
            // Waiting for the activity record also covers the read, which the next line counts.
            return std::ranges::any_of(statements,
                [](std::string const& statement) { return statement.starts_with("INSERT INTO `activity`"); });
        }));
        EXPECT_EQ(reads, 1);
        // The notebook remembers the address it came from, which is how the second click can find
        // it.
        EXPECT_EQ(workspace.peek().active_notebook().document_url, url);
        EXPECT_EQ(workspace.peek().active_notebook().cell_order().size(), 1U);

        // Opened again, the notebook that holds it becomes active without a second read.
        host.layout().contexts().workspace.update(
            [](vela_notebook::workspace::Workspace& opened) { opened.new_notebook(); });
        page.page().click(*row_of(page, "notes.vela"));
        host.settle_idle();
        EXPECT_EQ(reads, 1);
        // Index 0 is the notebook opened first; the one added just above had to give way to it.
        EXPECT_EQ(workspace.peek().active(), 0U);

        // A document that cannot be fetched (nothing listens there) is logged; the activity is recorded all the same.
        tarn_core::trace::CaptureSink capture;
        // Starts the collection afresh, so the statements of the first document are not looked
        // through again.
        statements.clear();
        page.page().click(*row_of(page, "gone.vela"));
        ASSERT_TRUE(host.settle_until([&] {
            for (auto& statement : services.database.take_statements())
                statements.push_back(std::move(statement));
            // Looks for the file's name as well as the kind of statement, because the activity of
            // "notes.vela" may have been recorded a second time by the click before.
            return std::ranges::any_of(statements, [](std::string const& statement) {
                return statement.find("gone.vela") != std::string::npos
                    && statement.starts_with("INSERT INTO `activity`");
            });
        }));
        auto const events = capture.events_of(hosting::log_target);
        ASSERT_EQ(events.size(), 1U);
        // rfind() with position 0 tests for a prefix; the rest of the message is the network
        // error, whose wording is left open. A missing message becomes an empty text and fails the
        // check.
        EXPECT_EQ(events[0].field("message").value_or("").rfind("fail to import a URL: ", 0), 0U)
            << events[0].field("message").value_or("");
    }

    // The new folder's path is put together as text, by the rules of Windows paths on whatever
    // platform the test runs.
    TEST(HostingNewFolder, JoinsTheNameToTheParentPath)
    {
        struct Case {
            char const* parent;
            char const* name;
            char const* joined;
        };
        // A parent ending in a slash or backslash takes the name directly, and otherwise a
        // backslash goes between: "docs/a" and "b" give "docs/a\b". An empty parent leaves the
        // name alone. A name that starts with a separator or a drive, such as "C:top", replaces
        // the parent. Spaces are kept.
        Case const cases[] = {
            { "/", "reports", "/reports" },
            { "docs/a/", "b", "docs/a/b" },
            { "docs\\a\\", "b", "docs\\a\\b" },
            { "docs/a", "b", "docs/a\\b" },
            { "", "b", "b" },
            { "docs/", "/top", "/top" },
            { "docs/", "\\top", "\\top" },
            { "docs/", "C:top", "C:top" },
            { "docs/", " spaced ", "docs/ spaced " },
            { "docs/", "x/y", "docs/x/y" },
        };
        for (auto const& c : cases) {
            // Both parts are shown on failure, since several cases share the same parent or the
            // same name.
            SCOPED_TRACE(std::string(c.parent) + " + " + c.name);
            EXPECT_EQ(hosting::join_folder_name(c.parent, c.name), c.joined);
        }
    }

} // namespace
} // namespace vela_engine::view::explorer::hosting
