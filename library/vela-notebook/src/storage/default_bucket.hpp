#pragma once

#include <vela_notebook/storage/service.hpp>
#include <vela_notebook/value/value.hpp>

#include <string_view>

namespace vela_notebook::storage {

/// The bucket of the hosted object store.
inline constexpr std::string_view hosted_bucket_name = "vela";

/// The hosted store's default options: `bucket` ("vela") and `endpoint`, the configured service endpoint (empty
/// when none is configured). Holds no credentials.
[[nodiscard]] value::Dict storage_default_bucket(HostedStoreSettings const& hosted = hosted_store_settings());

} // namespace vela_notebook::storage
