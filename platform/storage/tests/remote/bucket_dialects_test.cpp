// What the oss, cos and obs services send, recorded by a loopback server: signatures in each service's form, their
// own headers, appends at the object's length, batch deletes cut to the batch size with the MD5 of each body, and
// listings read page by page; and the presigned read URLs of each service.

#include "remote/crypto.hpp"
#include "remote/object_store.hpp"

#include <platform/storage/open.hpp>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <test_support/recording_server.hpp>

namespace platform::storage::remote {
namespace {

    using test_support::RecordedRequest;
    using test_support::RecordingServer;

    std::string base64_md5(std::string const& body)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_Digest(body.data(), body.size(), digest, &length, EVP_md5(), nullptr);
        unsigned char text[64] {};
        EVP_EncodeBlock(text, digest, static_cast<int>(length));
        return reinterpret_cast<char const*>(text);
    }

    std::size_t count_of(std::string const& text, std::string const& part)
    {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<Service> open_or_fail(std::string const& scheme, Settings const& settings)
    {
        auto service = open_service(scheme, settings);
        EXPECT_FALSE(service.is_error()) << service.error().message;
        return service.is_error() ? nullptr : service.release_value();
    }

    // HMAC-SHA1 computed apart from the code under test.
    std::string openssl_hmac_sha1(std::string const& key, std::string const& data)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<unsigned char const*>(data.data()),
            data.size(), digest, &length);
        return std::string(reinterpret_cast<char const*>(digest), length);
    }

    std::string openssl_hex(std::string const& bytes)
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned char c : bytes) {
            text.push_back(digits[c >> 4]);
            text.push_back(digits[c & 0x0F]);
        }
        return text;
    }

    std::string openssl_base64(std::string const& bytes)
    {
        unsigned char text[128] {};
        EVP_EncodeBlock(text, reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<int>(bytes.size()));
        return reinterpret_cast<char const*>(text);
    }

    // 2013-05-24T00:00:00Z, the moment of the published S3 examples.
    constexpr std::int64_t example_epoch = 1369353600;

    ObjectStoreConfig example_bucket(SignatureKind signature, std::string scheme, std::string endpoint)
    {
        ObjectStoreConfig config;
        config.scheme = std::move(scheme);
        config.signature = signature;
        config.bucket = "examplebucket";
        config.endpoint = std::move(endpoint);
        config.region = "us-east-1";
        config.access_key_id = "AKIAIOSFODNN7EXAMPLE";
        config.secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
        config.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(example_epoch)); };
        return config;
    }

    TEST(PresignedRead, MatchesThePublishedS3QueryStringExample)
    {
        auto service = make_object_store(example_bucket(SignatureKind::AwsV4, "s3", "https://s3.amazonaws.com"));
        auto url = service->presign_read("test.txt", std::chrono::seconds(86400));
        ASSERT_FALSE(url.is_error()) << url.error().message;
        EXPECT_EQ(url.value(),
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
    }

    TEST(PresignedRead, SignsExpiringQueryParametersInEachHeaderSigningServicesForm)
    {
        auto const secret = std::string("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        auto const expires = std::to_string(example_epoch + 900);
        auto const header_signature = uri_encode(
            openssl_base64(openssl_hmac_sha1(secret, "GET\n\n\n" + expires + "\n/examplebucket/reports/scan 1.png")));
        auto const key_time = std::to_string(example_epoch) + ";" + expires;
        auto const http_string = std::string("get\n/reports/scan 1.png\n\nhost=examplebucket.cos.example.com\n");
        unsigned char sha[EVP_MAX_MD_SIZE];
        unsigned sha_length = 0;
        EVP_Digest(http_string.data(), http_string.size(), sha, &sha_length, EVP_sha1(), nullptr);
        auto const q_signature = openssl_hex(openssl_hmac_sha1(openssl_hex(openssl_hmac_sha1(secret, key_time)),
            "sha1\n" + key_time + "\n" + openssl_hex(std::string(reinterpret_cast<char*>(sha), sha_length)) + "\n"));

        struct Case {
            SignatureKind signature;
            char const* scheme;
            std::string endpoint;
            std::string expected;
        };
        Case const cases[] {
            { SignatureKind::OssHeader, "oss", "https://oss.example.com",
                "https://examplebucket.oss.example.com/reports/"
                "scan%201.png?OSSAccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires="
                    + expires + "&Signature=" + header_signature },
            { SignatureKind::ObsHeader, "obs", "https://obs.example.com",
                "https://examplebucket.obs.example.com/reports/scan%201.png?AccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires="
                    + expires + "&Signature=" + header_signature },
            { SignatureKind::QSign, "cos", "https://cos.example.com",
                "https://examplebucket.cos.example.com/reports/scan%201.png?q-sign-algorithm=sha1"
                "&q-ak=AKIAIOSFODNN7EXAMPLE&q-sign-time="
                    + uri_encode(key_time) + "&q-key-time=" + uri_encode(key_time)
                    + "&q-header-list=host&q-url-param-list=&q-signature=" + q_signature },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.scheme);
            auto config = example_bucket(c.signature, c.scheme, c.endpoint);
            config.prefix = "reports/";
            auto service = make_object_store(std::move(config));
            auto url = service->presign_read("scan 1.png", std::chrono::minutes(15));
            ASSERT_FALSE(url.is_error()) << url.error().message;
            EXPECT_EQ(url.value(), c.expected);
        }
    }

    TEST(PresignedRead, RefusesFoldersBadExpiriesMissingCredentialsAndServicesWithoutIt)
    {
        auto s3 = make_object_store(example_bucket(SignatureKind::AwsV4, "s3", "https://s3.amazonaws.com"));
        auto anonymous_config = example_bucket(SignatureKind::OssHeader, "oss", "https://oss.example.com");
        anonymous_config.secret.clear();
        auto anonymous = make_object_store(std::move(anonymous_config));
        auto memory = open_or_fail("memory", {});
        ASSERT_TRUE(memory);
        ASSERT_FALSE(memory->write("a.png", "bytes", {}).is_error());

        struct Case {
            char const* name;
            Service* service;
            char const* path;
            std::chrono::seconds expires;
            ErrorKind kind;
        };
        Case const cases[] {
            { "folder", s3.get(), "images/", std::chrono::seconds(60), ErrorKind::IsFolder },
            { "zero expiry", s3.get(), "a.png", std::chrono::seconds(0), ErrorKind::InvalidPath },
            { "past a week", s3.get(), "a.png", Service::max_presign_expiry + std::chrono::seconds(1),
                ErrorKind::InvalidPath },
            { "no secret", anonymous.get(), "a.png", std::chrono::seconds(60), ErrorKind::Unsupported },
            { "memory", memory.get(), "a.png", std::chrono::seconds(60), ErrorKind::Unsupported },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto url = c.service->presign_read(c.path, c.expires);
            ASSERT_TRUE(url.is_error());
            EXPECT_EQ(url.error().kind, c.kind);
        }
        EXPECT_FALSE(s3->presign_read("a.png", Service::max_presign_expiry).is_error());
    }

    TEST(BucketDialects, SignAndNameHeadersInEachServicesForm)
    {
        RecordingServer server([](RecordedRequest const&, httplib::Response& response) { response.status = 200; });
        ASSERT_GT(server.port(), 0);
        struct Case {
            char const* scheme;
            Settings settings;
            char const* authorization_start;
            char const* copy_header;
            std::string copy_source;
        };
        auto const host = "127.0.0.1:" + std::to_string(server.port());
        Case const cases[] {
            { "oss",
                { { "bucket", "b" }, { "endpoint", server.endpoint() }, { "access_key_id", "OSSID" },
                    { "access_key_secret", "secret" }, { "server_side_encryption", "KMS" },
                    { "server_side_encryption_key_id", "key-1" }, { "root", "r" } },
                "OSS OSSID:", "x-oss-copy-source", "/b/r/a b.txt" },
            { "cos",
                { { "bucket", "b-125" }, { "endpoint", server.endpoint() }, { "secret_id", "COSID" },
                    { "secret_key", "secret" }, { "root", "r" } },
                "q-sign-algorithm=sha1&q-ak=COSID&q-sign-time=", "x-cos-copy-source", "b-125." + host + "/r/a b.txt" },
            { "obs",
                { { "bucket", "b" }, { "endpoint", server.endpoint() }, { "access_key_id", "OBSID" },
                    { "secret_access_key", "secret" }, { "root", "r" } },
                "OBS OBSID:", "x-obs-copy-source", "/b/r/a b.txt" },
        };
        std::size_t seen = 0;
        for (auto const& c : cases) {
            SCOPED_TRACE(c.scheme);
            auto service = open_or_fail(c.scheme, c.settings);
            ASSERT_TRUE(service);
            WriteOptions options;
            options.content_type = "text/plain";
            options.cache_control = "max-age=60";
            ASSERT_FALSE(service->write("a b.txt", "hello", options).is_error());
            ASSERT_FALSE(service->copy("a b.txt", "c.txt").is_error());
            auto const requests = server.requests();
            ASSERT_EQ(requests.size(), seen + 2);
            auto const& put = requests[seen];
            auto const& copy = requests[seen + 1];
            seen += 2;
            EXPECT_EQ(put.method, "PUT");
            EXPECT_EQ(put.path, "/b" + std::string(std::string_view(c.scheme) == "cos" ? "-125" : "") + "/r/a b.txt");
            EXPECT_EQ(put.body, "hello");
            EXPECT_TRUE(put.header("Authorization").starts_with(c.authorization_start)) << put.header("Authorization");
            EXPECT_FALSE(put.header("Date").empty());
            EXPECT_EQ(put.header("Content-Type"), "text/plain");
            EXPECT_EQ(put.header("Cache-Control"), "max-age=60");
            EXPECT_EQ(copy.header(c.copy_header), c.copy_source);
            bool const encrypted = std::string_view(c.scheme) == "oss";
            EXPECT_EQ(put.header("x-oss-server-side-encryption"), encrypted ? "KMS" : "");
            EXPECT_EQ(put.header("x-oss-server-side-encryption-key-id"), encrypted ? "key-1" : "");
        }
    }

    TEST(BucketDialects, AppendAtTheObjectsCurrentLength)
    {
        RecordingServer server([](RecordedRequest const& request, httplib::Response& response) {
            if (request.method == "HEAD") {
                response.status = request.path == "/b/log.txt" ? 200 : 404;
                response.set_header("Content-Length", "17");
                return;
            }
            response.status = 200;
        });
        ASSERT_GT(server.port(), 0);
        for (auto const* scheme : { "oss", "cos", "obs" }) {
            SCOPED_TRACE(scheme);
            auto service = open_or_fail(scheme, { { "bucket", "b" }, { "endpoint", server.endpoint() } });
            ASSERT_TRUE(service);
            WriteOptions append;
            append.append = true;
            auto const before = server.requests().size();
            ASSERT_FALSE(service->write("log.txt", "more", append).is_error());
            ASSERT_FALSE(service->write("new.txt", "first", append).is_error());
            auto const requests = server.requests();
            ASSERT_EQ(requests.size(), before + 4);
            auto const& existing = requests[before + 1];
            EXPECT_EQ(existing.method, "POST");
            EXPECT_TRUE(existing.has_param("append"));
            EXPECT_EQ(existing.param("position"), "17");
            EXPECT_EQ(existing.body, "more");
            EXPECT_EQ(requests[before + 3].param("position"), "0");
        }
    }

    TEST(BucketDialects, RemoveAllListsPageByPageAndDeletesInBatchesWithTheirMd5)
    {
        // Five keys under "x/", two a page: the second page is asked for after the first page's marker.
        RecordingServer server([](RecordedRequest const& request, httplib::Response& response) {
            response.status = 200;
            if (request.method == "GET") {
                auto const marker = request.param("marker");
                std::string page = "<ListBucketResult><Name>b</Name>";
                if (marker.empty())
                    page += "<Contents><Key>x/1</Key><Size>1</Size></Contents><Contents><Key>x/2</Key><Size>1</Size>"
                            "</Contents><IsTruncated>true</IsTruncated><NextMarker>x/2</NextMarker>";
                else if (marker == "x/2")
                    page += "<Contents><Key>x/3 &amp; 4</Key></Contents><Contents><Key>x/5</Key></Contents>"
                            "<Contents><Key>x/6</Key></Contents><IsTruncated>false</IsTruncated>";
                page += "</ListBucketResult>";
                response.set_content(page, "application/xml");
                return;
            }
            response.set_content("<DeleteResult></DeleteResult>", "application/xml");
        });
        ASSERT_GT(server.port(), 0);
        auto service
            = open_or_fail("oss", { { "bucket", "b" }, { "endpoint", server.endpoint() }, { "delete_max_size", "2" } });
        ASSERT_TRUE(service);
        auto removed = service->remove_all("x/");
        ASSERT_FALSE(removed.is_error()) << removed.error().message;

        std::vector<RecordedRequest> deletes;
        std::vector<std::string> markers;
        for (auto const& request : server.requests()) {
            if (request.method == "POST")
                deletes.push_back(request);
            else
                markers.push_back(request.param("marker"));
        }
        EXPECT_EQ(markers, (std::vector<std::string> { "", "x/2" }));
        ASSERT_EQ(deletes.size(), 3u);
        std::size_t const expected_counts[] { 2, 2, 1 };
        for (std::size_t i = 0; i < deletes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(deletes[i].has_param("delete"));
            EXPECT_EQ(deletes[i].header("Content-MD5"), base64_md5(deletes[i].body));
            EXPECT_EQ(count_of(deletes[i].body, "<Object>"), expected_counts[i]);
        }
        EXPECT_NE(deletes[1].body.find("<Key>x/3 &amp; 4</Key>"), std::string::npos) << deletes[1].body;
    }

    TEST(BucketDialects, ReportTheServicesErrorCodeAndMessage)
    {
        RecordingServer server([](RecordedRequest const&, httplib::Response& response) {
            response.status = 403;
            response.set_content(
                "<Error><Code>SignatureDoesNotMatch</Code><Message>The request signature we calculated "
                "does not match.</Message></Error>",
                "application/xml");
        });
        ASSERT_GT(server.port(), 0);
        auto service = open_or_fail("oss", { { "bucket", "b" }, { "endpoint", server.endpoint() } });
        ASSERT_TRUE(service);
        auto read = service->read("a.txt");
        ASSERT_TRUE(read.is_error());
        EXPECT_EQ(read.error().message,
            "oss: cannot read `a.txt`: SignatureDoesNotMatch (The request signature we calculated does not match.), "
            "HTTP status 403");
    }

} // namespace
} // namespace platform::storage::remote
