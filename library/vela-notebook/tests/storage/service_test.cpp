/*
 * Checks storage rules that need no open store: which schemes an entry point takes, where hosted
 * store settings come from, and how a device identifier becomes a folder root. The tests loop over
 * tables or compare fields, and the loops trace the current row so that a failure names it.
 * Settings are read in two ways: from a document and an environment reader passed as arguments,
 * and from a document held for the whole process. The test of the second way replaces that shared
 * document repeatedly and puts an empty one back at the end.
 */
#include "vela_notebook/storage/service.hpp"

#include "storage/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

namespace storage = vela_notebook::storage;
using storage::EntryPoint;

TEST(StorageService, EntriesAcceptTheirSchemesExactly)
{
    struct Case {
        std::string_view scheme;
        bool synchronous;
        bool asynchronous;
    };
    // The last three rows fix the comparison as exact: "S3" is not lower-cased, " s3" is not
    // trimmed, and an empty scheme does not stand for "default".
    Case const cases[] = {
        { "fs", true, false },
        { "memory", true, false },
        { "onedrive", true, false },
        { "aliyun-drive", true, false },
        { "s3", true, true },
        { "oss", true, true },
        { "cos", true, true },
        { "obs", true, true },
        { "default", true, true },
        { "S3", false, false },
        { " s3", false, false },
        { "", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.scheme));
        EXPECT_EQ(storage::accepts_scheme(EntryPoint::Synchronous, c.scheme), c.synchronous);
        EXPECT_EQ(storage::accepts_scheme(EntryPoint::Asynchronous, c.scheme), c.asynchronous);
    }
}

TEST(StorageService, HostedStoreSettingsComeFromTheStorageSectionUnlessTheEnvironmentSetsThem)
{
    // The same key in [Window] comes first, so a lookup that ignored sections would find the wrong
    // endpoint.
    auto const document = tarn_core::application::parse_ini("[Window]\nendpoint=https://wrong.example.test\n[Storage]\n"
                                                            "endpoint=https://region.example.test\n"
                                                            "public_domain=files.example.test\naccess_key_id=file-id\n"
                                                            "access_key_secret=file-secret\n");
    std::map<std::string, std::string, std::less<>> variables;
    // The map is captured by reference, so filling it later changes what this same reader returns.
    // An unset variable gives nullopt, which differs from one set to an empty string.
    storage::EnvironmentReader const environment = [&variables](std::string_view name) -> std::optional<std::string> {
        auto const found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
    auto const from_file = storage::read_hosted_store_settings(document, environment);
    EXPECT_EQ(from_file.endpoint, "https://region.example.test");
    EXPECT_EQ(from_file.public_domain, "files.example.test");
    EXPECT_EQ(from_file.access_key_id, "file-id");
    EXPECT_EQ(from_file.access_key_secret, "file-secret");

    variables = { { "VELA_STORAGE_ACCESS_KEY_ID", "env-id" }, { "VELA_STORAGE_ACCESS_KEY_SECRET", "" } };
    auto const overridden = storage::read_hosted_store_settings(document, environment);
    EXPECT_EQ(overridden.endpoint, "https://region.example.test");
    EXPECT_EQ(overridden.access_key_id, "env-id");
    EXPECT_EQ(overridden.access_key_secret, "") << "a set variable wins even when empty";

    // The two access key variables are still set here, so only the fields without a variable can
    // be expected to be empty.
    auto const nothing = storage::read_hosted_store_settings({}, environment);
    EXPECT_EQ(nothing.endpoint, "");
    EXPECT_EQ(nothing.public_domain, "");
}

TEST(StorageService, ProcessSettingsFollowTheDocumentLastHanded)
{
    struct Case {
        std::string_view key;
        std::string_view variable;
        std::string storage::HostedStoreSettings::*field;
    };
    Case const cases[] = {
        { "endpoint", "VELA_STORAGE_ENDPOINT", &storage::HostedStoreSettings::endpoint },
        { "public_domain", "VELA_STORAGE_PUBLIC_DOMAIN", &storage::HostedStoreSettings::public_domain },
        { "access_key_id", "VELA_STORAGE_ACCESS_KEY_ID", &storage::HostedStoreSettings::access_key_id },
        { "access_key_secret", "VELA_STORAGE_ACCESS_KEY_SECRET", &storage::HostedStoreSettings::access_key_secret },
    };
    for (auto const& c : cases) {
        // The check runs over the whole table before a document is handed over, so a skipped test
        // leaves the process state as it was. The copy into std::string gives getenv the
        // terminating NUL that a string_view does not promise.
        if (std::getenv(std::string(c.variable).c_str()))
            GTEST_SKIP() << c.variable << " is set in this environment and wins over the document";
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        // The order matters: "second" shows that the value read after "first" was not kept, and
        // the empty value shows that a blank entry replaces "second" instead of leaving it.
        for (std::string const value : { "first", "second", "" }) {
            storage::use_hosted_store_document(
                tarn_core::application::parse_ini("[Storage]\n" + std::string(c.key) + "=" + value + "\n"));
            EXPECT_EQ(storage::hosted_store_settings().*c.field, value);
            EXPECT_EQ(storage::process_storage_environment().hosted.*c.field, value);
        }
    }
    // The document outlives this test, so an empty one is handed over to keep these values from
    // later tests in the same process.
    storage::use_hosted_store_document({});
}

TEST(StorageService, DeviceFolderRootTakesEightBytesLowerCased)
{
    struct Case {
        std::string_view device_id;
        std::string_view root;
    };
    // "5e0fd1c3aa7b" has twelve bytes and keeps the first eight, while shorter identifiers are
    // kept whole. In the last row the two-byte character starts at the ninth byte, so the cut
    // after "H" splits nothing and the character is dropped.
    Case const cases[] = {
        { "5e0fd1c3aa7b", "/dev/5e0fd1c3/" },
        { "9F2AC1D7XYZ", "/dev/9f2ac1d7/" },
        { "ABC", "/dev/abc/" },
        { "", "/dev//" },
        { "12345678", "/dev/12345678/" },
        // The ninth byte continues the character that starts at the eighth: the whole identifier is kept.
        { "abcdefg\xC3\xA9z", "/dev/abcdefg\xC3\xA9z/" },
        { "ABCDEFGH\xC3\xA9", "/dev/abcdefgh/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.device_id));
        EXPECT_EQ(storage::device_folder_root(c.device_id), c.root);
    }
}

} // namespace
