#pragma once

#include "storage/environment.hpp"

#include <platform/storage/service.hpp>
#include <string_view>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::storage {

// Runs the operation named `operation` (compared exactly) on an opened service with the arguments of `request`,
// which it consumes: stat, read, exists, copy, rename, list, write, paste, remove, remove_all, create_dir, upload and
// download. Fails with "unsupported operation `<name>`", with the message of the first missing argument, or with the
// storage layer's or file system's text of the first failed call (nothing done before it is undone).
[[nodiscard]] Result<value::Value> run_storage_operation(platform::storage::Service& service,
    std::string_view operation, value::Dict& request, StorageEnvironment const& environment);

} // namespace vela_notebook::storage
