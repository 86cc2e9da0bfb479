/*
 * Checks how a request and its environment become the scheme and settings used to open a storage
 * service. For a named scheme, the options that scheme knows are taken from the request, or from
 * the user's configuration if the request names none of them. The default scheme ignores the
 * request's own service options and uses the hosted store, in a folder derived from a device
 * identifier.
 */
#include "storage/service_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

namespace storage = vela_notebook::storage;
using vela_notebook::value::Dict;

// Leaves the configured lookup unset, so tests using it as it is see only what the request and the
// hosted settings supply. The fixed clock and missing runtime show that neither matters here.
storage::StorageEnvironment environment()
{
    return storage::StorageEnvironment {
        nullptr,
        [] { return tarn_core::datetime::DateTime(0, 0, 0); },
        "A1B2C3D4E5F6",
        storage::HostedStoreSettings { "https://region.example.test", "public.example.test", "id", "secret" },
    };
}

// Compares the complete settings, so an option that should have been left out fails the row just
// as a missing one does.
TEST(StorageServiceConfig, PassesTheOptionsOfTheSchemeRowWithTheRightKind)
{
    struct Case {
        char const* what;
        Dict request;
        std::string_view scheme;
        platform::storage::Settings settings;
    };
    // Values of the wrong kind are dropped without an error. A count is passed on as text, 200
    // becoming "200", and a text is passed unchanged, including the spaces around /data. The
    // domain of the s3 row is not a setting of the service and does not appear.
    Case const cases[] = {
        { "a region given as a number is left out",
            Dict(Dict::Entries { { "root", "r" }, { "bucket", "b" }, { "region", 5 }, { "endpoint", "https://e" },
                { "access_key_id", "k" }, { "secret_access_key", "s" }, { "domain", "d" } }),
            "s3",
            { { "root", "r" }, { "bucket", "b" }, { "endpoint", "https://e" }, { "access_key_id", "k" },
                { "secret_access_key", "s" } } },
        { "a negative batch size is left out", Dict(Dict::Entries { { "delete_max_size", -1 } }), "oss", {} },
        { "a batch size is a count", Dict(Dict::Entries { { "delete_max_size", 200 } }), "oss",
            { { "delete_max_size", "200" } } },
        { "cos reads no access keys",
            Dict(Dict::Entries { { "access_key_id", "k" }, { "secret_access_key", "s" }, { "secret_id", "i" } }), "cos",
            { { "secret_id", "i" } } },
        { "fs reads only its root", Dict(Dict::Entries { { "root", " /data " }, { "bucket", "b" } }), "fs",
            { { "root", " /data " } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const config = storage::service_config(c.scheme, c.request, environment());
        EXPECT_EQ(config.scheme, c.scheme);
        EXPECT_EQ(config.settings, c.settings);
    }
}

// A request that names none of its service's options (the cloud explorer's) takes the service the user configured;
// one that names any keeps to its own, so the configured keys never go to another endpoint.
TEST(StorageServiceConfig, ARequestWithoutOptionsUsesTheConfiguredService)
{
    auto with_settings = environment();
    // Stands in for the user's settings. It is asked by option name alone, without the scheme, so
    // the same bucket and endpoint answer for both s3 and cos.
    with_settings.configured = [](std::string_view option) -> std::optional<std::string> {
        if (option == "bucket")
            return "journal";
        if (option == "endpoint")
            return "http://127.0.0.1:9000";
        if (option == "access_key_id")
            return "me";
        if (option == "secret_access_key")
            return "secret";
        if (option == "region")
            return ""; // an empty setting is no setting
        return std::nullopt;
    };
    struct Case {
        char const* what;
        Dict request;
        std::string_view scheme;
        platform::storage::Settings settings;
    };
    // Whether the request names an option is decided by the key, not by whether its value is
    // usable: root 5 is dropped for its kind but still blocks the configured service, leaving no
    // settings. A secret_id is not an option of s3, so it does not block it. For cos the
    // configured access keys are left out, as its row does not list them.
    Case const cases[] = {
        { "only the scheme: the configured service", Dict(), "s3",
            { { "bucket", "journal" }, { "endpoint", "http://127.0.0.1:9000" }, { "access_key_id", "me" },
                { "secret_access_key", "secret" } } },
        { "options of another scheme do not count", Dict(Dict::Entries { { "secret_id", "i" } }), "s3",
            { { "bucket", "journal" }, { "endpoint", "http://127.0.0.1:9000" }, { "access_key_id", "me" },
                { "secret_access_key", "secret" } } },
        { "an endpoint of its own: none of the configured keys",
            Dict(Dict::Entries { { "endpoint", "https://elsewhere.example" } }), "s3",
            { { "endpoint", "https://elsewhere.example" } } },
        { "a root of its own, even of the wrong kind, keeps to itself", Dict(Dict::Entries { { "root", 5 } }), "s3",
            {} },
        { "each scheme takes the options of its row", Dict(), "cos",
            { { "bucket", "journal" }, { "endpoint", "http://127.0.0.1:9000" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const config = storage::service_config(c.scheme, c.request, with_settings);
        EXPECT_EQ(config.scheme, c.scheme);
        EXPECT_EQ(config.settings, c.settings);
    }
}

// The hosted store is opened as oss, with its bucket, endpoint and keys fixed by the environment.
// The request has a say only in the device folder.
TEST(StorageServiceConfig, DefaultUsesTheHostedStoreUnderTheDeviceFolder)
{
    // Builds the whole expected settings around the root, the one part that differs between the
    // two checks.
    auto const expected = [](std::string root) {
        return platform::storage::Settings { { "root", std::move(root) }, { "bucket", "vela" },
            { "endpoint", "https://region.example.test" }, { "access_key_id", "id" },
            { "access_key_secret", "secret" } };
    };
    // Root and bucket are present to show that they are ignored; letting them through would move
    // the request out of its device folder.
    Dict const with_device(Dict::Entries { { "device_id", "5E0FD1C3AA" }, { "root", "mine" }, { "bucket", "other" } });
    auto const config = storage::service_config("default", with_device, environment());
    EXPECT_EQ(config.scheme, "oss");
    // The identifier is put in lower case and cut to eight characters: 5E0FD1C3AA gives 5e0fd1c3.
    EXPECT_EQ(config.settings, expected("/dev/5e0fd1c3/"));
    // Without a device_id the environment's identifier takes its place, A1B2C3D4E5F6 giving
    // a1b2c3d4.
    EXPECT_EQ(storage::service_config("default", Dict(), environment()).settings, expected("/dev/a1b2c3d4/"));
}

} // namespace
