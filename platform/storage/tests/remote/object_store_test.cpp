// The S3 service end to end against s3rver on the loopback interface.

#include "remote/object_store.hpp"

#include "remote/crypto.hpp"
#include "remote/http.hpp"
#include "remote/signing.hpp"

#include <platform/storage/open.hpp>

#include <gtest/gtest.h>
#include <test_support/s3rver_process.hpp>

#include <vector>

namespace platform::storage::remote {
namespace {

    // s3rver's built-in account.
    constexpr char const* access_key = "S3RVER";
    constexpr char const* secret_key = "S3RVER";

    class S3Service : public testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_GT(m_server.port(), 0) << "s3rver did not start";
            ASSERT_EQ(create_bucket("notebooks"), 200);
        }

        // PUT of a bucket, signed as the service signs its requests.
        long create_bucket(std::string const& name)
        {
            SigningInput input { "PUT", "127.0.0.1:" + std::to_string(m_server.port()), "/" + name, {},
                { { "x-amz-content-sha256", to_hex(sha256("")) },
                    { "x-amz-date", amz_date(std::chrono::system_clock::now()) } } };
            HttpRequest request { "PUT", m_server.endpoint() + "/" + name, input.headers, {} };
            request.headers.emplace_back(
                "Authorization", v4_authorization(input, V4Credentials { access_key, secret_key, "us-east-1", "s3" }));
            auto response = send(request, "test");
            return response.is_error() ? 0 : response.value().status;
        }

        std::unique_ptr<Service> open(std::string const& root = {}, std::string const& key = access_key)
        {
            Settings settings { { "bucket", "notebooks" }, { "endpoint", m_server.endpoint() },
                { "access_key_id", key }, { "secret_access_key", secret_key } };
            if (!root.empty())
                settings.emplace("root", root);
            auto service = open_service("s3", settings);
            EXPECT_FALSE(service.is_error()) << service.error().message;
            return service.is_error() ? nullptr : service.release_value();
        }

        static std::vector<std::string> listed(Service& service, std::string const& path, ListOptions const& options)
        {
            std::vector<std::string> paths;
            auto lister = service.list(path, options);
            EXPECT_FALSE(lister.is_error()) << lister.error().message;
            if (lister.is_error())
                return paths;
            while (true) {
                auto entry = lister.value()->next();
                EXPECT_FALSE(entry.is_error()) << entry.error().message;
                if (entry.is_error() || !entry.value())
                    return paths;
                auto const& value = *entry.value();
                paths.push_back(value.path + (value.metadata.mode == EntryMode::File ? "" : " (folder)"));
            }
        }

        test_support::S3rverProcess m_server;
    };

    TEST_F(S3Service, WritesReadsStatsCopiesRenamesAndRemovesObjects)
    {
        auto service = open();
        ASSERT_TRUE(service);
        std::string const content = "{\"title\": \"\xC3\xA9t\xC3\xA9\"}";
        WriteOptions options;
        options.content_type = "application/json";
        options.content_disposition = "attachment; filename=\"report.json\"";
        options.cache_control = "no-cache";
        ASSERT_FALSE(service->write("2024/report one.json", content, options).is_error());

        auto read = service->read("2024/report one.json");
        ASSERT_FALSE(read.is_error()) << read.error().message;
        EXPECT_EQ(read.value(), content);
        auto stat = service->stat("2024/report one.json");
        ASSERT_FALSE(stat.is_error()) << stat.error().message;
        EXPECT_EQ(stat.value().mode, EntryMode::File);
        EXPECT_EQ(stat.value().content_length, content.size());
        EXPECT_EQ(stat.value().content_type, "application/json");
        EXPECT_EQ(stat.value().content_disposition, "attachment; filename=\"report.json\"");
        EXPECT_EQ(stat.value().cache_control, "no-cache");
        EXPECT_TRUE(stat.value().last_modified.has_value());
        EXPECT_EQ(service->stat("2024/").value().mode, EntryMode::Folder);

        auto exists = service->exists("2024/report one.json");
        ASSERT_FALSE(exists.is_error());
        EXPECT_TRUE(exists.value());
        auto missing = service->exists("2024/missing.json");
        ASSERT_FALSE(missing.is_error()) << missing.error().message;
        EXPECT_FALSE(missing.value());
        auto read_missing = service->read("2024/missing.json");
        ASSERT_TRUE(read_missing.is_error());
        EXPECT_EQ(read_missing.error().kind, ErrorKind::NotFound);
        EXPECT_EQ(service->stat("nothing/").error().kind, ErrorKind::NotFound);

        ASSERT_FALSE(service->copy("2024/report one.json", "copies/report.json").is_error());
        EXPECT_EQ(service->read("copies/report.json").value(), content);
        EXPECT_EQ(service->read("2024/report one.json").value(), content);
        EXPECT_EQ(service->copy("2024/missing.json", "copies/x.json").error().kind, ErrorKind::NotFound);

        ASSERT_FALSE(service->rename("copies/report.json", "moved/report.json").is_error());
        EXPECT_FALSE(service->exists("copies/report.json").value());
        EXPECT_EQ(service->read("moved/report.json").value(), content);

        ASSERT_FALSE(service->remove("moved/report.json").is_error());
        EXPECT_FALSE(service->exists("moved/report.json").value());
        EXPECT_FALSE(service->remove("moved/report.json").is_error()) << "a missing path is no error";

        WriteOptions append;
        append.append = true;
        auto appended = service->write("2024/report one.json", "more", append);
        ASSERT_TRUE(appended.is_error());
        EXPECT_EQ(appended.error().kind, ErrorKind::Unsupported);
        EXPECT_EQ(service->read("2024/report one.json").value(), content);
    }

    TEST_F(S3Service, PresignedReadUrlFetchesTheObjectWithoutCredentials)
    {
        auto service = open("workspace");
        ASSERT_TRUE(service);
        ASSERT_FALSE(service->write("scans/page 1.png", "image bytes", {}).is_error());

        auto url = service->presign_read("scans/page 1.png", std::chrono::minutes(15));
        ASSERT_FALSE(url.is_error()) << url.error().message;
        EXPECT_TRUE(url.value().starts_with(m_server.endpoint() + "/notebooks/workspace/scans/page%201.png?"))
            << url.value();
        EXPECT_NE(url.value().find("X-Amz-Expires=900&"), std::string::npos) << url.value();
        // A plain GET with no headers of its own.
        auto fetched = send(HttpRequest { "GET", url.value(), {}, {} }, "test");
        ASSERT_FALSE(fetched.is_error()) << fetched.error().message;
        EXPECT_EQ(fetched.value().status, 200);
        EXPECT_EQ(fetched.value().body, "image bytes");
    }

    TEST_F(S3Service, ListsFoldersWithAndWithoutRecursionAcrossPages)
    {
        auto service = open("workspace");
        ASSERT_TRUE(service);
        for (auto const* path : { "top.txt", "a/1.txt", "a/b/2.txt", "a/b/c/3.txt", "a/b/c/4.txt", "a/e.txt" })
            ASSERT_FALSE(service->write(path, path, {}).is_error()) << path;
        ASSERT_FALSE(service->create_dir("a/d/").is_error());

        struct Case {
            char const* name;
            char const* path;
            ListOptions options;
            std::vector<std::string> expected;
        };
        Case const cases[] {
            { "one level", "a/", {}, { "a/ (folder)", "a/1.txt", "a/b/ (folder)", "a/d/ (folder)", "a/e.txt" } },
            { "one level, one key a page", "a/", { 1, false },
                { "a/ (folder)", "a/1.txt", "a/b/ (folder)", "a/d/ (folder)", "a/e.txt" } },
            { "every depth, two keys a page", "a/", { 2, true },
                { "a/ (folder)", "a/1.txt", "a/b/ (folder)", "a/b/2.txt", "a/b/c/ (folder)", "a/b/c/3.txt",
                    "a/b/c/4.txt", "a/d/ (folder)", "a/e.txt" } },
            { "the root", "/", {}, { "/ (folder)", "a/ (folder)", "top.txt" } },
            { "a folder holding only its marker", "a/d/", {}, { "a/d/ (folder)" } },
            { "a missing folder", "nothing/", {}, {} },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(listed(*service, c.path, c.options), c.expected);
        }

        // The root is a key prefix in the bucket: the same objects under it, seen without a root.
        auto whole = open();
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->read("workspace/a/b/2.txt").value(), "a/b/2.txt");
        EXPECT_EQ(whole->stat("workspace/a/d/").value().mode, EntryMode::Folder);
    }

    // Spaces at the ends of a key or a folder name are part of it: the listing gives them back, and the listed path
    // reads and removes that object, not its trimmed neighbour.
    TEST_F(S3Service, ListsKeysWithSpacesAtTheirEndsAsWritten)
    {
        auto service = open();
        ASSERT_TRUE(service);
        for (auto const* path :
            { " spaced key .txt", "spaced key .txt", "trailing.txt ", " folder / inner .txt", "a&b .txt" })
            ASSERT_FALSE(service->write(path, std::string("content of [") + path + "]", {}).is_error()) << path;

        std::vector<std::string> const one_level { "/ (folder)", " folder / (folder)", " spaced key .txt", "a&b .txt",
            "spaced key .txt", "trailing.txt " };
        struct Case {
            char const* name;
            ListOptions options;
            std::vector<std::string> expected;
        };
        Case const cases[] {
            { "one level", {}, one_level },
            { "one level, one key a page", { 1, false }, one_level },
            { "every depth, one key a page", { 1, true },
                { "/ (folder)", " folder / (folder)", " folder / inner .txt", " spaced key .txt", "a&b .txt",
                    "spaced key .txt", "trailing.txt " } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(listed(*service, "/", c.options), c.expected);
        }

        for (auto const& path : listed(*service, "/", { std::nullopt, true })) {
            if (path.ends_with(" (folder)"))
                continue;
            SCOPED_TRACE(path);
            auto read = service->read(path);
            ASSERT_FALSE(read.is_error()) << read.error().message;
            EXPECT_EQ(read.value(), "content of [" + path + "]");
        }
        EXPECT_EQ(listed(*service, " folder /", {}),
            (std::vector<std::string> { " folder / (folder)", " folder / inner .txt" }));

        ASSERT_FALSE(service->remove(" spaced key .txt").is_error());
        EXPECT_FALSE(service->exists(" spaced key .txt").value());
        EXPECT_EQ(service->read("spaced key .txt").value(), "content of [spaced key .txt]");
    }

    // s3rver deletes the keys of one batch concurrently and then removes emptied folders of its own store, which
    // fails when two keys of the batch share a folder; each batch here holds one key per folder of that store.
    TEST_F(S3Service, RemovesEverythingBelowAPathAndNothingBeside)
    {
        auto service = open("workspace");
        ASSERT_TRUE(service);
        for (auto const* path : { "x", "x/y/2.txt", "x1", "keep/x/3.txt" })
            ASSERT_FALSE(service->write(path, "data", {}).is_error()) << path;

        auto removed = service->remove_all("x");
        ASSERT_FALSE(removed.is_error()) << removed.error().message;
        EXPECT_EQ(listed(*service, "/", { std::nullopt, true }),
            (std::vector<std::string> { "/ (folder)", "keep/ (folder)", "keep/x/ (folder)", "keep/x/3.txt", "x1" }));
        ASSERT_FALSE(service->remove_all("keep/").is_error());
        EXPECT_EQ(listed(*service, "/", { std::nullopt, true }), (std::vector<std::string> { "/ (folder)", "x1" }));
        EXPECT_FALSE(service->remove_all("never/").is_error());
    }

    TEST_F(S3Service, WritesInPartsWhenAChunkSizeIsGiven)
    {
        auto service = open();
        ASSERT_TRUE(service);
        std::string content;
        for (int i = 0; i < 1000; ++i)
            content += std::to_string(i) + ",";
        WriteOptions options;
        options.chunk = 1024;
        options.content_type = "text/csv";
        ASSERT_FALSE(service->write("parts.csv", content, options).is_error());
        EXPECT_EQ(service->read("parts.csv").value(), content);
        EXPECT_EQ(service->stat("parts.csv").value().content_type, "text/csv");
    }

    TEST_F(S3Service, ReportsTheServicesErrorForAnUnknownAccessKey)
    {
        auto service = open({}, "STRANGER");
        ASSERT_TRUE(service);
        auto written = service->write("a.txt", "text", {});
        ASSERT_TRUE(written.is_error());
        EXPECT_NE(written.error().message.find("s3: cannot write `a.txt`: InvalidAccessKeyId"), std::string::npos)
            << written.error().message;
        auto listing = service->list("/", {});
        ASSERT_FALSE(listing.is_error());
        auto entry = listing.value()->next();
        ASSERT_TRUE(entry.is_error());
        EXPECT_NE(entry.error().message.find("InvalidAccessKeyId"), std::string::npos) << entry.error().message;
    }

    TEST(S3ServiceSettings, RefusesAMissingBucketAndAnEndpointThatIsNoBaseUrl)
    {
        struct Case {
            char const* name;
            Settings settings;
            char const* message;
        };
        Case const cases[] {
            { "no bucket", { { "endpoint", "http://127.0.0.1:9" } }, "the s3 service needs a `bucket`" },
            { "endpoint with a path", { { "bucket", "b" }, { "endpoint", "https://example.com/b" } },
                "the s3 service's `endpoint` `https://example.com/b` is not an http or https URL without a path" },
            { "endpoint without scheme", { { "bucket", "b" }, { "endpoint", "example.com" } },
                "the s3 service's `endpoint` `example.com` is not an http or https URL without a path" },
            { "root leaving the bucket", { { "bucket", "b" }, { "root", "../x" } }, "the s3 service's `root`: " },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto service = open_service("s3", c.settings);
            ASSERT_TRUE(service.is_error());
            EXPECT_EQ(service.error().kind, ErrorKind::ConfigInvalid);
            EXPECT_TRUE(service.error().message.starts_with(c.message)) << service.error().message;
        }
    }

} // namespace
} // namespace platform::storage::remote
