/*
 * Checks the options dict for the default bucket, first with settings passed in and then with
 * those of the process. Both ways the bucket name is fixed and only the endpoint follows the
 * settings.
 */
#include "storage/default_bucket.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace storage = vela_notebook::storage;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;

TEST(StorageDefaultBucket, HoldsTheBucketAndTheConfiguredEndpointButNoCredentials)
{
    struct Case {
        std::string_view name;
        storage::HostedStoreSettings hosted;
        std::string_view endpoint;
    };
    Case const cases[] = {
        { "configured", { "https://region.example.test", "files.example.test", "key-id", "key-secret" },
            "https://region.example.test" },
        { "not configured", {}, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto const options = storage::storage_default_bucket(c.hosted);
        // The whole dict is compared, so an additional entry, such as the key id or secret from
        // the first case, would fail here.
        EXPECT_EQ(options, Dict({ { "bucket", Value("vela") }, { "endpoint", Value(c.endpoint) } }));
    }
}

TEST(StorageDefaultBucket, WithoutArgumentsUsesTheProcessSettings)
{
    auto const options = storage::storage_default_bucket();
    // Fatal, because the next line dereferences the pointer that find returns.
    ASSERT_NE(options.find("endpoint"), nullptr);
    EXPECT_EQ(*options.find("endpoint"), Value(storage::hosted_store_settings().endpoint));
    EXPECT_EQ(*options.find("bucket"), Value("vela"));
}

} // namespace
