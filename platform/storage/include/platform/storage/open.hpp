#pragma once

#include <functional>
#include <map>
#include <memory>
#include <platform/storage/result.hpp>
#include <platform/storage/service.hpp>
#include <string>
#include <string_view>

namespace platform::storage {

/// The settings of a service by name (such as "root" or "bucket"), as texts; a count is written in decimal digits.
using Settings = std::map<std::string, std::string, std::less<>>;

/// Builds a service of one scheme from its settings, or fails with the service's configuration error.
using ServiceFactory = std::function<Result<std::unique_ptr<Service>>(Settings const& settings)>;

/// Opens a service of `scheme` ("fs": a local folder under the setting `root`, which must be given; "memory": an
/// empty store of its own, keys under the optional `root`) from its settings. Fails with `ConfigInvalid` for settings
/// the service refuses and with `Unsupported` for a scheme that has no service here.
[[nodiscard]] Result<std::unique_ptr<Service>> open_service(std::string_view scheme, Settings const& settings);

/// Runs one piece of work somewhere (a worker pool, or the calling thread) and eventually calls it exactly once.
using Executor = std::function<void(std::function<void()> work)>;

/// A service that runs every call of `inner` (and every step of its listings) through `executor` and blocks the
/// calling thread until it is done (the executor may also run the work on the calling thread).
[[nodiscard]] std::unique_ptr<Service> make_blocking_service(std::unique_ptr<Service> inner, Executor executor);

} // namespace platform::storage
