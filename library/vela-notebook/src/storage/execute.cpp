/*
 * Carries one storage request from its dict to its result: the operation, scheme and device
 * identifier are checked, a configuration is built, a service is opened and the operation is run
 * on it. The synchronous and the asynchronous entry share this path and differ in where the work
 * happens. The request checks come before the service is opened, so a refused request opens
 * nothing. Errors from opening the service come back as notebook errors.
 */
#include "vela_notebook/storage/execute.hpp"

#include "storage/execute_with.hpp"
#include "storage/operations.hpp"
#include "storage/service_config.hpp"

#include <vela_notebook/storage/request.hpp>

#include <tarn_core/runtime/runtime.hpp>

#include <algorithm>

namespace vela_notebook::storage {

namespace {

    using ServiceResult = platform::storage::Result<std::unique_ptr<platform::storage::Service>>;

    // Opens the service on the storage runtime and places the blocking adapter over it, so that every call of the
    // request runs there while the calling thread waits.
    ServiceResult open_on_runtime(ServiceConfig const& config, LazyRuntime& lazy_runtime)
    {
        auto& runtime = lazy_runtime.get();
        // Two results are nested here: the outer one tells whether the task itself ran, the inner
        // one whether the service opened. Capturing by reference works because this function waits
        // for the task before it returns.
        auto opened
            = runtime.spawn_task([&] { return platform::storage::open_service(config.scheme, config.settings); })
                  .wait();
        if (opened.is_error())
            return platform::storage::Error { platform::storage::ErrorKind::Unexpected,
                std::string(opened.error().message()) };
        auto service = opened.release_value();
        if (service.is_error())
            return service;
        // The adapter keeps a reference to the runtime, so the runtime has to outlive the returned
        // service.
        return platform::storage::make_blocking_service(
            service.release_value(), [&runtime](std::function<void()> work) { runtime.spawn(std::move(work)); });
    }

} // namespace

error::Error error_to_string(platform::storage::Error error)
{
    return error::notebook_error(std::move(error.message));
}

StorageEnvironment process_storage_environment()
{
    return StorageEnvironment {
        &storage_runtime(),
        [] { return tarn_core::datetime::DateTime::now(); },
        machine_id(),
        hosted_store_settings(),
        &configured_storage_option,
    };
}

Result<value::Value> execute_with_environment(
    value::Dict request, EntryPoint entry, StorageEnvironment const& environment)
{
    auto const operation_text = get_text(request, "operation");
    if (!operation_text)
        return error::notebook_error("`operation` should be specified");
    std::string const operation(*operation_text);
    // A request without a scheme is one for the hosted store, and so falls under the checks for
    // "default" below.
    std::string const scheme(get_text(request, "scheme").value_or("default"));
    if (!accepts_scheme(entry, scheme))
        return error::notebook_error("unsupported scheme `" + scheme + "`");

    // No credentials are built in: the hosted store works only once its settings are configured.
    if (scheme == "default"
        && (environment.hosted.endpoint.empty() || environment.hosted.access_key_id.empty()
            || environment.hosted.access_key_secret.empty()))
        return error::notebook_error("the hosted object store is not configured");
    // The device identifier names a folder of the hosted store: letters, digits, "-" and "_" only.
    if (auto const device_id = get_text(request, "device_id");
        scheme == "default" && device_id && !is_valid_device_id(*device_id))
        return error::notebook_error("`device_id` should be letters, digits, \"-\" or \"_\"");
    auto const config = service_config(scheme, request, environment);
    // Only a synchronous request on a scheme other than fs uses `environment.runtime`; the others
    // open the service directly on the current thread and leave the pointer untouched.
    auto service = entry == EntryPoint::Synchronous && scheme != "fs"
        ? open_on_runtime(config, *environment.runtime)
        : platform::storage::open_service(config.scheme, config.settings);
    if (service.is_error())
        return error_to_string(service.release_error());
    return run_storage_operation(*service.value(), operation, request, environment);
}

Result<value::Value> execute_storage_operation(value::Dict request)
{
    return execute_with_environment(std::move(request), EntryPoint::Synchronous, process_storage_environment());
}

tarn_core::runtime::Task<Result<value::Value>> execute_storage_operation_async(
    value::Dict request, tarn_core::runtime::Runtime* runtime)
{
    // A null `runtime` selects the shared one.
    auto& chosen = runtime ? *runtime : tarn_core::runtime::shared();
    // The task owns the request, since it can run after this function has returned. The
    // environment is built inside the task, so settings are read when it runs, not when it is
    // spawned.
    return chosen.spawn_task([request = std::move(request)]() mutable {
        return execute_with_environment(std::move(request), EntryPoint::Asynchronous, process_storage_environment());
    });
}

} // namespace vela_notebook::storage
