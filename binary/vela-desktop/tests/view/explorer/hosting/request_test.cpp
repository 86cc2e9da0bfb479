/*
 * Checks the dicts the hosting tree sends to the storage service, comparing each built request
 * with the complete dict expected, so an extra or a missing key fails too. The fixture loads real
 * settings from a temporary folder, and the builders take their scheme from there. Listing,
 * download and path requests are then built on top of that scheme.
 */
#include "vela_engine/view/explorer/hosting/request.hpp"

#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>

#include <vela_notebook/value/value.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <optional>
#include <string>

namespace {

namespace hosting = vela_engine::view::explorer::hosting;
using vela_engine::extension::init::AppInit;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;

// Owns the folder and the store the settings are loaded with, so both stay in place while a test
// uses the loaded AppInit.
class HostingRequest : public ::testing::Test {
protected:
    // Settings in a folder of their own, with `scheme` in the `Storage` section when one is given.
    AppInit settings(std::optional<std::string> scheme)
    {
        vela_engine::extension::init::SystemDefaults defaults;
        defaults.data_dir = m_folder.path() / "data";
        // A fixed answer, so loading does not depend on the desktop's own theme.
        defaults.light_theme = []() -> tarn_core::Result<bool> { return true; };
        auto loaded = AppInit::load(defaults, m_store);
        // Without a value the section is left as loaded, which is the case of a user who has
        // configured no storage.
        if (scheme) {
            EXPECT_FALSE(loaded.set("Storage", "scheme", *scheme).is_error());
        }
        return loaded;
    }

    static Dict dict(std::initializer_list<std::pair<char const*, Value>> entries)
    {
        Dict made;
        for (auto const& [key, value] : entries)
            made.insert(key, value);
        return made;
    }

    test_support::TemporaryFolder m_folder;
    vela_engine::extension::init::SettingsStore m_store;
};

TEST_F(HostingRequest, CarriesOnlyTheConfiguredScheme)
{
    // An unset scheme leaves the key out altogether; it is not sent as an empty value.
    EXPECT_EQ(hosting::hosting_request_map(settings(std::nullopt)), Dict());
    EXPECT_EQ(hosting::hosting_request_map(settings("s3")), dict({ { "scheme", Value(std::string("s3")) } }));
}

TEST_F(HostingRequest, BuildsEachOperationWithItsKeys)
{
    auto const s3 = settings("s3");
    Value const scheme(std::string("s3"));
    struct Case {
        char const* name;
        Dict built;
        Dict expected;
    };
    // The flag of hosting_list_request() marks the root: "/dev/abc/" is then sent as "/", while a
    // folder's path goes out unchanged. A path that is not valid UTF-8, such as one with the byte
    // 0xff, cannot be a text value: a listing drops its "path" key, but a download keeps
    // "remote_path" with an empty value.
    Case const cases[] = {
        { "root listing", hosting::hosting_list_request(s3, "/dev/abc/", true),
            dict({ { "scheme", scheme }, { "operation", Value(std::string("list")) },
                { "path", Value(std::string("/")) }, { "recursive", Value(false) } }) },
        { "folder listing", hosting::hosting_list_request(s3, "docs/a/", false),
            dict({ { "scheme", scheme }, { "operation", Value(std::string("list")) },
                { "path", Value(std::string("docs/a/")) }, { "recursive", Value(false) } }) },
        { "listing of a path that is no text", hosting::hosting_list_request(s3, "docs/\xff/", false),
            dict(
                { { "scheme", scheme }, { "operation", Value(std::string("list")) }, { "recursive", Value(false) } }) },
        { "folder download", hosting::hosting_download_request(s3, "docs/a/", hosting::Recursive::Yes),
            dict({ { "scheme", scheme }, { "operation", Value(std::string("download")) },
                { "remote_path", Value(std::string("docs/a/")) }, { "recursive", Value(true) } }) },
        { "file download", hosting::hosting_download_request(s3, "docs/a.png", hosting::Recursive::No),
            dict({ { "scheme", scheme }, { "operation", Value(std::string("download")) },
                { "remote_path", Value(std::string("docs/a.png")) }, { "recursive", Value(false) } }) },
        { "download of a path that is no text", hosting::hosting_download_request(s3, "\xfe", hosting::Recursive::No),
            dict({ { "scheme", scheme }, { "operation", Value(std::string("download")) }, { "remote_path", Value() },
                { "recursive", Value(false) } }) },
        { "removal", hosting::hosting_path_request(s3, "remove", "path", "docs/a.png"),
            dict({ { "scheme", scheme }, { "operation", Value(std::string("remove")) },
                { "path", Value(std::string("docs/a.png")) } }) },
    };
    // The trace names the case, and the built request is printed as text when the dicts differ.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected) << Value(c.built).to_string();
    }
}

} // namespace
