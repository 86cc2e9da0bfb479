/*
 * Turns a scheme name into an opened service by looking it up in a fixed table of opener
 * functions. The settings go unchanged to the opener that matches, and its result, error included,
 * goes back to the caller.
 */
#include "fs_service.hpp"
#include "memory_service.hpp"
#include "remote/drives.hpp"
#include "remote/object_store.hpp"

#include <array>
#include <platform/storage/open.hpp>
#include <utility>

namespace platform::storage {

namespace {

    using Opener = Result<std::unique_ptr<Service>> (*)(Settings const&);

    // The services by scheme; each further service adds its row.
    constexpr std::array<std::pair<std::string_view, Opener>, 8> openers { {
        { "fs", &open_fs_service },
        { "memory", &open_memory_service },
        { "s3", &remote::open_s3_service },
        { "oss", &remote::open_oss_service },
        { "cos", &remote::open_cos_service },
        { "obs", &remote::open_obs_service },
        { "onedrive", &remote::open_onedrive_service },
        { "aliyun-drive", &remote::open_aliyun_drive_service },
    } };

} // namespace

Result<std::unique_ptr<Service>> open_service(std::string_view scheme, Settings const& settings)
{
    // Names are compared exactly, so `S3` does not match `s3`; an unknown scheme falls through to
    // the `Unsupported` error.
    for (auto const& [name, opener] : openers) {
        if (name == scheme)
            return opener(settings);
    }
    return Error { ErrorKind::Unsupported, "the storage service `" + std::string(scheme) + "` is not available" };
}

} // namespace platform::storage
