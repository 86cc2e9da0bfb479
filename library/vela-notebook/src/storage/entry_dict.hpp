#pragma once

#include <platform/storage/entry.hpp>
#include <string>
#include <vela_notebook/storage/service.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::storage {

// The dict of a stored file: `url` (when the request's options give one), `path`, `content_length` (0 when unknown),
// `content_type` and `last_modified` (when known).
[[nodiscard]] value::Dict file_entry_dict(std::string path, platform::storage::Metadata metadata,
    value::Dict const& request, HostedStoreSettings const& hosted);

// The dict of a stored folder: `url` (when given), `path` and `last_modified` (when known).
[[nodiscard]] value::Dict folder_entry_dict(std::string path, platform::storage::Metadata metadata,
    value::Dict const& request, HostedStoreSettings const& hosted);

} // namespace vela_notebook::storage
