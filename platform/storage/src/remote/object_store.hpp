#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <platform/storage/open.hpp>
#include <platform/storage/service.hpp>
#include <string>

namespace platform::storage::remote {

// How a bucket service signs its requests.
enum class SignatureKind : unsigned char {
    AwsV4,
    OssHeader,
    ObsHeader,
    QSign,
};

// One bucket of an S3-like object store and how to talk to it.
struct ObjectStoreConfig {
    std::string scheme;
    // The prefix of the service's own headers ("x-amz-", "x-oss-", "x-cos-", "x-obs-").
    std::string header_prefix;
    SignatureKind signature { SignatureKind::AwsV4 };
    // The key prefix of the service root: empty, or ending with "/".
    std::string prefix;
    std::string bucket;
    // "https://host[:port]" without a path.
    std::string endpoint;
    std::string region;
    std::string access_key_id;
    std::string secret;
    // Whether objects are addressed as /bucket/key on the endpoint (else on the host bucket.<endpoint host>).
    bool path_style { false };
    bool can_append { false };
    // The most keys one batch delete names.
    std::size_t delete_batch { 1000 };
    // Headers sent with every object written (server-side encryption).
    std::vector<std::pair<std::string, std::string>> write_headers;
    // The clock that dates signatures; tests fix it.
    std::function<std::chrono::system_clock::time_point()> clock;
};

[[nodiscard]] std::unique_ptr<Service> make_object_store(ObjectStoreConfig config);

// The openers of the bucket services, by their settings.
[[nodiscard]] Result<std::unique_ptr<Service>> open_s3_service(Settings const& settings);
[[nodiscard]] Result<std::unique_ptr<Service>> open_oss_service(Settings const& settings);
[[nodiscard]] Result<std::unique_ptr<Service>> open_cos_service(Settings const& settings);
[[nodiscard]] Result<std::unique_ptr<Service>> open_obs_service(Settings const& settings);

// "Thu, 17 Nov 2005 18:49:58 GMT" and "20130524T000000Z" forms of a time.
[[nodiscard]] std::string http_date(std::chrono::system_clock::time_point time);
[[nodiscard]] std::string amz_date(std::chrono::system_clock::time_point time);
// Reads "Thu, 17 Nov 2005 18:49:58 GMT" and "2009-10-12T17:50:30.000Z"; none for anything else.
[[nodiscard]] std::optional<Instant> parse_time(std::string_view text);

} // namespace platform::storage::remote
