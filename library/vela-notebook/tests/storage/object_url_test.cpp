/*
 * Turns requests and object paths into public URLs, and moments into last-modified text, and
 * compares both with literal results. The URL rows share one set of hosted store settings and
 * differ in the request, so a changed result points at an option or at the path. Where no URL can
 * be built the expected result is nullopt, not an error or an empty text. The time rows cover the
 * process time zone as well as offsets carried by the value itself.
 */
#include "storage/object_url.hpp"

#include <gtest/gtest.h>
#include <test_support/time_zone.hpp>

#include <optional>
#include <string>

namespace {

namespace storage = vela_notebook::storage;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;

// Only the second host shows up in the expected hosted URL, as vela.files.vela.test; the region
// endpoint does not.
storage::HostedStoreSettings const hosted { "https://region.example.test", "files.vela.test", "", "" };

// Starts from a complete s3 request and lets each extra entry replace the default of the same key.
// A null value removes the key instead, so { "root", nullptr } gives a request with no root at all
// rather than one holding null.
Dict s3_request(Dict::Entries extra)
{
    Dict request(Dict::Entries {
        { "scheme", "s3" },
        { "root", "docs" },
        { "bucket", "b1" },
        { "endpoint", "https://s3.example.test/" },
    });
    for (auto& entry : extra) {
        if (entry.value.is_null())
            request.take(entry.key);
        else
            request.insert(entry.key, std::move(entry.value));
    }
    return request;
}

TEST(ObjectUrl, FollowsTheSchemeAndItsOptions)
{
    struct Case {
        char const* what;
        Dict request;
        std::string_view path;
        std::optional<std::string_view> url;
    };
    // The device row names no scheme and still reaches the hosted store; its folder is the
    // identifier in lower case cut to eight characters, so 5E0FD1C3AA becomes 5e0fd1c3. Encoding
    // works on UTF-8 bytes, which is why ü becomes %C3%BC, while the slashes between segments
    // stay.
    Case const cases[] = {
        { "bucket host from the endpoint", s3_request({}), "/a/x.txt", "https://b1.s3.example.test/docs/a/x.txt" },
        { "domain names the base domain", s3_request({ { "domain", "files.example.test" } }), "/a/x.txt",
            "https://b1.files.example.test/docs/a/x.txt" },
        { "a root of a single slash", s3_request({ { "root", "/" } }), "/a/x.txt",
            "https://b1.s3.example.test/a/x.txt" },
        { "no root", s3_request({ { "root", nullptr } }), "a/x.txt", std::nullopt },
        { "endpoint without ://", s3_request({ { "endpoint", "s3.example.test" } }), "a/x.txt", std::nullopt },
        { "a folder keeps its slash", s3_request({ { "scheme", "oss" } }), "a/", "https://b1.s3.example.test/docs/a/" },
        { "segments are percent-encoded", s3_request({ { "root", "my docs" } }), "a b/ü?#%.txt",
            "https://b1.s3.example.test/my%20docs/a%20b/%C3%BC%3F%23%25.txt" },
        { "fs has no URLs", Dict(Dict::Entries { { "scheme", "fs" }, { "root", "/tmp" } }), "a.txt", std::nullopt },
        { "onedrive has no URLs", Dict(Dict::Entries { { "scheme", "onedrive" } }), "a.txt", std::nullopt },
        { "the hosted store under the device folder", Dict(Dict::Entries { { "device_id", "5E0FD1C3AA" } }), "/a.png",
            "https://vela.files.vela.test/dev/5e0fd1c3/a.png" },
        { "the hosted store without a device", Dict(Dict::Entries { { "scheme", "default" } }), "a.png", std::nullopt },
    };
    // A device identifier that the hosted store's operations refuse gives no URL either.
    for (auto const* device_id : { "", "../other", "..", "a/b", "dev.1", "name with space", "x?y#z" }) {
        SCOPED_TRACE(device_id);
        EXPECT_EQ(
            storage::object_url("a.png", Dict(Dict::Entries { { "device_id", device_id } }), hosted), std::nullopt);
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storage::object_url(c.path, c.request, hosted), c.url);
    }
}

TEST(LastModifiedText, WritesTheLocalTimeWithItsOffset)
{
    // POSIX counts offsets westward, so CST-8 lies eight hours east of UTC and 06:07:09 UTC reads
    // as 14:07:09 +08:00.
    test_support::ScopedTimeZone const zone("CST-8"); // POSIX form: needs no zone files
    // 2024-03-05 06:07:09 UTC
    constexpr std::int64_t moment = 1709618829;
    struct Case {
        std::uint32_t nanoseconds;
        std::string_view text;
    };
    // The fraction takes zero, three, six or nine digits, the fewest that lose nothing:
    // 250'500'000 ns needs six and gives .250500.
    Case const cases[] = {
        { 0, "2024-03-05 14:07:09 +08:00" },
        { 250'000'000, "2024-03-05 14:07:09.250 +08:00" },
        { 250'500'000, "2024-03-05 14:07:09.250500 +08:00" },
        { 1, "2024-03-05 14:07:09.000000001 +08:00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(storage::last_modified_text(tarn_core::datetime::DateTime::from_unix(moment, c.nanoseconds)), c.text);
    }
}

TEST(LastModifiedText, WritesNegativeAndSecondOffsets)
{
    // The offset is given in seconds: -12600 is -03:30, and 06:07:09 UTC minus three and a half
    // hours is 02:37:09.
    EXPECT_EQ(storage::last_modified_text(tarn_core::datetime::DateTime(1709618829, 0, -(3 * 3600 + 30 * 60))),
        "2024-03-05 02:37:09 -03:30");
    // An offset of 14405 seconds is not a whole minute, so its text gains a seconds part,
    // +04:00:05.
    EXPECT_EQ(storage::last_modified_text(tarn_core::datetime::DateTime(0, 0, 4 * 3600 + 5)),
        "1970-01-01 04:00:05 +04:00:05");
}

} // namespace
