/*
 * Drives the hosting tree against a local S3 server, from clicks on its menus to the objects in
 * the bucket. One file is put there directly, then another is uploaded, downloaded with its folder
 * and removed through the explorer, each step relying on what the one before left behind. The
 * requests pass through a recording storage, which adds the bucket's options on the way to the
 * real storage code. At the end the recorded changes are compared with what the explorer was meant
 * to send.
 */
#include "view/explorer/hosting/hosting_host.hpp"

#include <vela_engine/view/explorer/hosting/tree.hpp>
#include <vela_engine/view/prelude.hpp>

#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/s3rver_process.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vela_engine::view::explorer::hosting {
namespace {

    namespace hosting = vela_engine::view::explorer::hosting;
    using platform::webview::MessageAnswer;
    using vela_engine::testing::entry_in;
    using vela_engine::testing::HostingHost;
    using vela_engine::testing::RecordedStorage;
    using vela_engine::testing::request_dict;
    using vela_engine::testing::row_of;
    using vela_notebook::value::Dict;
    using vela_notebook::value::Value;

    TEST(HostingS3, ListsUploadsDownloadsAndRemovesThroughTheExplorersRequests)
    {
        test_support::S3rverProcess server;
        // Port 0 would mean there is no server to talk to, so the test ends before the client is
        // built.
        ASSERT_GT(server.port(), 0) << "s3rver did not start";
        httplib::Client client("127.0.0.1", server.port());
        // In S3 a PUT on the bare bucket name creates the bucket, which has to exist before the
        // first upload.
        auto bucket = client.Put("/vela", "", "text/plain");
        ASSERT_TRUE(bucket && bucket->status == 200);
        std::vector<std::pair<std::string, std::string>> const settings { { "bucket", "vela" },
            { "endpoint", server.endpoint() }, { "access_key_id", "S3RVER" }, { "secret_access_key", "S3RVER" },
            { "root", "dev/abc" } };
        // Holds the settings by reference, so they must outlive the storage that calls it. The
        // root option places the explorer's relative paths, such as "docs/", below dev/abc in the
        // bucket.
        auto with_settings = [&settings](Dict& request) {
            for (auto const& [name, value] : settings)
                request.insert(name, Value(value));
        };
        test_support::TemporaryFolder local;
        {
            // Sent straight to the storage code and not through the recorder, so this upload does
            // not show among the changes compared at the end. It gives the tree a "docs" folder to
            // list.
            auto seed = request_dict({ { "scheme", Value(std::string("s3")) },
                { "operation", Value(std::string("upload")) }, { "remote_dir", Value(std::string("docs/")) },
                { "local_path", Value(local.write("a.txt", "a").string()) } });
            with_settings(seed);
            auto const seeded = vela_notebook::storage::execute_storage_operation(std::move(seed));
            ASSERT_FALSE(seeded.is_error()) << seeded.error().message();
        }

        // The explorer's requests carry only the scheme; the bucket's options are the service's own.
        auto storage = RecordedStorage::storage_cell(with_settings);
        HostingHost host(
            component(&hosting::ViewHostingFiles, hosting::ViewHostingFilesProps { .root_path = "/dev/abc/" }), "s3",
            storage);
        auto& page = host.page();
        // The root's listing; without it there is no "docs" row to click on.
        ASSERT_TRUE(host.settle_requests(1));
        ASSERT_NE(row_of(page, "docs"), nullptr);

        auto const upload = local.write("b.txt", "b");
        page.page().click(*entry_in(row_of(page, "docs"), "Upload files"));
        // Lets the click be handled first, so that the file dialog is waiting when answer_files()
        // replies to it.
        host.settle_idle();
        ASSERT_TRUE(host.layout().services().answer_files({ upload }));
        // The upload, then the root's and the opened folder's listings.
        ASSERT_TRUE(host.settle_until([&] { return row_of(page, "b.txt") != nullptr; }));
        ASSERT_NE(row_of(page, "a.txt"), nullptr);

        page.page().click(*entry_in(row_of(page, "docs"), "Download the folder"));
        host.settle_idle();
        // The folder chosen here does not exist yet. The download puts "docs" inside it, so the
        // files arrive under copy/docs.
        ASSERT_TRUE(host.layout().services().answer_files({ local.path() / "copy" }));
        // Waits for the content and not just for the file, which could exist before it has been
        // written in full.
        ASSERT_TRUE(
            host.settle_until([&] { return test_support::read_file(local.path() / "copy/docs/b.txt") == "b"; }));
        EXPECT_EQ(test_support::read_file(local.path() / "copy/docs/a.txt"), "a");

        page.page().click(*entry_in(row_of(page, "b.txt"), "Delete"));
        host.settle_idle();
        // Deleting asks for confirmation first, and the removal is sent after the Ok.
        ASSERT_TRUE(host.layout().services().answer_message(MessageAnswer::Ok));
        ASSERT_TRUE(host.settle_until([&] { return row_of(page, "b.txt") == nullptr; }));
        // The neighbouring file must survive, so the removal hit one object and not the folder.
        ASSERT_NE(row_of(page, "a.txt"), nullptr);

        Value const scheme(std::string("s3"));
        std::vector<Dict> changes;
        // Listings are left out, since this comparison is about the order and content of the
        // changes, not about how often the tree was refreshed.
        for (auto const& request : storage->requests()) {
            if (request.find("operation")->as_string() != "list")
                changes.push_back(request);
        }
        // None of the bucket's options may appear here: the explorer's part of a request is the
        // scheme, the operation and its paths.
        EXPECT_EQ(changes,
            (std::vector<Dict> {
                request_dict({ { "scheme", scheme }, { "operation", Value(std::string("upload")) },
                    { "remote_dir", Value(std::string("docs/")) }, { "local_path", Value(upload.string()) } }),
                request_dict({ { "scheme", scheme }, { "operation", Value(std::string("download")) },
                    { "remote_path", Value(std::string("docs/")) }, { "recursive", Value(true) },
                    { "local_dir", Value((local.path() / "copy").string()) } }),
                request_dict({ { "scheme", scheme }, { "operation", Value(std::string("remove")) },
                    { "path", Value(std::string("docs/b.txt")) } }),
            }));
    }

} // namespace
} // namespace vela_engine::view::explorer::hosting
