#pragma once

#include <vela_notebook/storage/service.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/datetime/date_time.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vela_notebook::storage {

/// The public URL of a stored object from the request's options. For s3, oss, cos and obs: the endpoint's URL scheme,
/// "://", the bucket, ".", the request's `domain` (else the endpoint's host), "/", the root and the path; for default
/// (or no scheme): the hosted store's URL scheme, "://vela.", its public domain, "/", the device's folder root and the
/// path. Each path segment is percent-encoded and "/" kept. None when the scheme has no public URLs or a needed option
/// (`root`, `bucket`, `endpoint` with "://", `device_id`) is missing, or the `device_id` is one that
/// `is_valid_device_id` refuses.
[[nodiscard]] std::optional<std::string> object_url(
    std::string_view path, value::Dict const& request, HostedStoreSettings const& hosted = hosted_store_settings());

/// A URL that reads the stored object at `path` without credentials until `expires` has passed, signed with the
/// request's own credentials (for default, the hosted store's) by the service the request opens; the path is taken
/// below the request's `root` as `object_url` takes it. None when the request opens no service, its service signs no
/// such URLs (only s3, oss, cos and obs do, and only with credentials), or the path or expiry is refused.
[[nodiscard]] std::optional<std::string> presigned_object_url(
    std::string_view path, value::Dict const& request, std::chrono::seconds expires);

/// A moment in its own UTC offset as "YYYY-MM-DD HH:MM:SS", a fraction of 3, 6 or 9 digits when the sub-second part
/// is not zero (the fewest that hold it exactly), and the offset as "+HH:MM" (with ":SS" when it has seconds).
[[nodiscard]] std::string last_modified_text(tarn_core::datetime::DateTime const& moment);

} // namespace vela_notebook::storage
