#pragma once

#include "storage/runtime.hpp"

#include <vela_notebook/error.hpp>
#include <vela_notebook/storage/service.hpp>

#include <tarn_core/datetime/date_time.hpp>

#include <platform/storage/service.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vela_notebook::storage {

// What a storage request takes from outside itself; tests hand in their own.
struct StorageEnvironment {
    // The runtime of synchronous requests on schemes other than fs.
    LazyRuntime* runtime;
    // The current local time, for the names of pasted objects.
    std::function<tarn_core::datetime::DateTime()> clock;
    // The device identifier of requests without `device_id`.
    std::string machine_id;
    HostedStoreSettings hosted;
    // The user's own options of the `Storage` settings (bucket, endpoint, keys, ...), by name; none when unset.
    std::function<std::optional<std::string>(std::string_view option)> configured {};
};

// The process's environment: the shared storage runtime, the system clock, this machine and the hosted store's
// settings as they stand now (read at each call, so a request sees the settings of its own time).
[[nodiscard]] StorageEnvironment process_storage_environment();

// The display text of a storage-layer error as the notebook error.
[[nodiscard]] error::Error error_to_string(platform::storage::Error error);

// The value of a storage-layer result, or its error as the notebook error.
template<typename T> Result<T> from_storage(platform::storage::Result<T> result)
{
    if (result.is_error())
        return error_to_string(result.release_error());
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return result.release_value();
}

} // namespace vela_notebook::storage
