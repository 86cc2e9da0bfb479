#pragma once

#include "storage/environment.hpp"

#include <platform/storage/open.hpp>
#include <string>
#include <string_view>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::storage {

// The service a request opens: the storage layer's scheme and the settings filled from the request's options.
struct ServiceConfig {
    std::string scheme;
    platform::storage::Settings settings;

    friend bool operator==(ServiceConfig const&, ServiceConfig const&) = default;
};

// The configuration of an accepted `scheme`: each option of the scheme's row that the request holds with the right
// kind, unchanged; for default, the hosted store's oss settings under the device's folder root.
[[nodiscard]] ServiceConfig service_config(
    std::string_view scheme, value::Dict const& request, StorageEnvironment const& environment);

} // namespace vela_notebook::storage
