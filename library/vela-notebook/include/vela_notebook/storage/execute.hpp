#pragma once

#include <tarn_core/runtime/task.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace tarn_core::runtime {
class Runtime;
}

namespace vela_notebook::storage {

// A storage request is one flat dict: `operation`, `scheme` (default when absent) with the scheme's options, and the
// operation's arguments. Each request opens its own service and drops it at the end; nothing is undone after a
// failure. The schema cell's `storage` kind, the SQL cell and the batch tasks hand their parsed request to the
// synchronous entry; the cloud storage explorer awaits the asynchronous one.

/// Runs one storage request on the calling thread, which must not be a worker of an async runtime, and blocks until
/// it is done. Services other than fs run on the process's storage runtime, built once on first use. Results: stat
/// an entry dict, read bytes, exists a boolean, list a listing dict, every other operation true. Fails with
/// "`operation` should be specified", "unsupported scheme `<scheme>`", the storage layer's text when the service
/// cannot be opened, "unsupported operation `<name>`", the first missing argument's message, or the text of the
/// first failed storage or file-system call.
[[nodiscard]] Result<value::Value> execute_storage_operation(value::Dict request);

/// Runs one storage request on `runtime` (the application's shared runtime when none is given) for the cloud storage
/// explorer; only the schemes s3, oss, cos, obs and default are accepted. The task gives what
/// `execute_storage_operation` gives.
[[nodiscard]] tarn_core::runtime::Task<Result<value::Value>> execute_storage_operation_async(
    value::Dict request, tarn_core::runtime::Runtime* runtime = nullptr);

} // namespace vela_notebook::storage
