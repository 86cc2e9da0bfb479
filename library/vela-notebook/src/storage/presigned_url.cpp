/*
 * Opens the service a request describes and has it sign a read URL for one path, giving no value
 * when a step refuses or fails. The public function only supplies the process's storage
 * environment to the variant that takes one as an argument.
 */
#include "storage/execute_with.hpp"
#include "storage/object_url.hpp"
#include "storage/service_config.hpp"

#include <vela_notebook/storage/request.hpp>

namespace vela_notebook::storage {

std::optional<std::string> presigned_url_with_environment(std::string_view path, value::Dict const& request,
    std::chrono::seconds expires, StorageEnvironment const& environment)
{
    std::string const scheme(get_text(request, "scheme").value_or("default"));
    // An unsupported scheme stops here, before any configuration is built for it.
    if (!accepts_scheme(EntryPoint::Synchronous, scheme))
        return std::nullopt;
    // The device id matters only for "default", where service_config turns it into the root
    // folder. A request without one is accepted, and the environment's machine id is used instead.
    if (auto const device_id = get_text(request, "device_id");
        scheme == "default" && device_id && !is_valid_device_id(*device_id))
        return std::nullopt;
    // Signing is local: the service is opened here only to sign, never to be called.
    auto const config = service_config(scheme, request, environment);
    auto service = platform::storage::open_service(config.scheme, config.settings);
    if (service.is_error())
        return std::nullopt;
    auto url = service.value()->presign_read(path, expires);
    if (url.is_error())
        return std::nullopt;
    return url.release_value();
}

std::optional<std::string> presigned_object_url(
    std::string_view path, value::Dict const& request, std::chrono::seconds expires)
{
    return presigned_url_with_environment(path, request, expires, process_storage_environment());
}

} // namespace vela_notebook::storage
