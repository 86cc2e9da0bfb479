/*
 * Holds the shared runtime in a function-local static; its builder reads the worker policy only on
 * first use.
 */
#include "storage/runtime.hpp"

#include <platform/base/workers.hpp>

namespace vela_notebook::storage {

LazyRuntime& storage_runtime()
{
    static LazyRuntime runtime(
        [] { return std::make_unique<tarn_core::runtime::Runtime>(platform::base::worker_policy().storage_workers); });
    return runtime;
}

} // namespace vela_notebook::storage
