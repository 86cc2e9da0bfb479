#include "storage/runtime.hpp"

#include <algorithm>
#include <thread>

namespace vela_notebook::storage {

LazyRuntime& storage_runtime()
{
    static LazyRuntime runtime([] {
        auto const workers = std::max(1u, std::thread::hardware_concurrency());
        return std::make_unique<tarn_core::runtime::Runtime>(workers);
    });
    return runtime;
}

} // namespace vela_notebook::storage
