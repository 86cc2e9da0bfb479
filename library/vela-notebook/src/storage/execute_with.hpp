#pragma once

#include "storage/environment.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vela_notebook/error.hpp>
#include <vela_notebook/storage/service.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::storage {

// One storage request through `entry`, with what it needs from outside taken from `environment`.
[[nodiscard]] Result<value::Value> execute_with_environment(
    value::Dict request, EntryPoint entry, StorageEnvironment const& environment);

// `presigned_object_url` with what it needs from outside taken from `environment`.
[[nodiscard]] std::optional<std::string> presigned_url_with_environment(std::string_view path,
    value::Dict const& request, std::chrono::seconds expires, StorageEnvironment const& environment);

} // namespace vela_notebook::storage
