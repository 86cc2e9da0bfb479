#pragma once

#include "storage/environment.hpp"

#include <vela_notebook/error.hpp>
#include <vela_notebook/storage/service.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::storage {

// One storage request through `entry`, with what it needs from outside taken from `environment`.
[[nodiscard]] Result<value::Value> execute_with_environment(
    value::Dict request, EntryPoint entry, StorageEnvironment const& environment);

} // namespace vela_notebook::storage
