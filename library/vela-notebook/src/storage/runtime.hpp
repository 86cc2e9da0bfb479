#pragma once

#include <tarn_core/runtime/runtime.hpp>

#include <functional>
#include <memory>
#include <mutex>

namespace vela_notebook::storage {

// A runtime built on first use by whichever caller needs it first; callers that arrive during the construction wait
// for it, and all of them get the same runtime.
class LazyRuntime {
public:
    using Builder = std::function<std::unique_ptr<tarn_core::runtime::Runtime>()>;

    explicit LazyRuntime(Builder builder)
        : m_builder(std::move(builder))
    {
    }

    tarn_core::runtime::Runtime& get()
    {
        std::call_once(m_built, [this] { m_runtime = m_builder(); });
        return *m_runtime;
    }

private:
    Builder m_builder;
    std::once_flag m_built;
    std::unique_ptr<tarn_core::runtime::Runtime> m_runtime;
};

// The runtime that synchronous storage requests share, with the storage workers of the process's worker policy (one
// per processor), alive until the process ends.
[[nodiscard]] LazyRuntime& storage_runtime();

} // namespace vela_notebook::storage
