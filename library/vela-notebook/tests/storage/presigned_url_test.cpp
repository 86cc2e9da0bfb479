/*
 * Builds presigned URLs for a range of requests and checks whether one is given and how it starts.
 * Each row is one request plus the hosted store's secret, from which a new environment is made
 * around a shared lazy runtime. A request for a named service must bring its own credentials,
 * while the hosted store signs with those in the environment.
 */
#include "storage/execute_with.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tarn_core/runtime/runtime.hpp>

namespace {

namespace storage = vela_notebook::storage;
using vela_notebook::value::Dict;

// Presigning opens the service only to sign: nothing is sent, so no endpoint here is ever reached.
TEST(PresignedUrl, SignsWithTheRequestsOrTheHostedStoresCredentialsOnly)
{
    // Declared before the environments, which hold its address and so must not outlive it.
    storage::LazyRuntime runtime([] { return std::make_unique<tarn_core::runtime::Runtime>(1); });
    // Only the secret varies between rows. The environment's own device identifier stays set
    // throughout, so the row with an empty device_id shows that it is refused and not replaced by
    // that one.
    auto const environment = [&](std::string secret) {
        return storage::StorageEnvironment { &runtime, [] { return tarn_core::datetime::DateTime::now(); },
            "ABCDEF0123456789", { "https://oss-region.example.test", "files.vela.test", "hosted-id", secret } };
    };

    struct Case {
        char const* name;
        Dict request;
        std::string secret;
        std::optional<std::string> prefix;
    };
    // Only the start of the URL is compared, because what follows depends on the current time. The
    // hosted URL uses the region endpoint, not the public host, and the short identifier Dev-42 is
    // only put in lower case.
    Case const cases[] {
        { "hosted store under the device's folder", Dict(Dict::Entries { { "device_id", "Dev-42" } }), "hosted-secret",
            "https://vela.oss-region.example.test/dev/dev-42/scans/a%20b.png?OSSAccessKeyId=hosted-id&Expires=" },
        { "hosted store without its secret", Dict(Dict::Entries { { "device_id", "Dev-42" } }), "", std::nullopt },
        { "hosted store with a device that is a path step", Dict(Dict::Entries { { "device_id", "../other" } }),
            "hosted-secret", std::nullopt },
        { "hosted store with an empty device", Dict(Dict::Entries { { "device_id", "" } }), "hosted-secret",
            std::nullopt },
        { "cos with its own keys",
            Dict(Dict::Entries { { "scheme", "cos" }, { "bucket", "b1" }, { "endpoint", "https://cos.example.test" },
                { "root", "team" }, { "secret_id", "id" }, { "secret_key", "key" } }),
            "", "https://b1.cos.example.test/team/scans/a%20b.png?q-sign-algorithm=sha1&q-ak=id&q-sign-time=" },
        { "s3 without credentials",
            Dict(Dict::Entries { { "scheme", "s3" }, { "bucket", "b1" }, { "endpoint", "https://s3.example.test" } }),
            "", std::nullopt },
        { "a local folder", Dict(Dict::Entries { { "scheme", "fs" }, { "root", "/tmp" } }), "", std::nullopt },
        { "an unknown scheme", Dict(Dict::Entries { { "scheme", "ftp" } }), "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const url = storage::presigned_url_with_environment(
            "scans/a b.png", c.request, std::chrono::minutes(15), environment(c.secret));
        // Has to stop the test on a mismatch, because url is dereferenced below whenever a prefix
        // is expected.
        ASSERT_EQ(url.has_value(), c.prefix.has_value()) << url.value_or("(none)");
        if (c.prefix) {
            EXPECT_TRUE(url->starts_with(*c.prefix)) << *url;
        }
    }
}

} // namespace
