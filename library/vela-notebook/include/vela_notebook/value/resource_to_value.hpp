#pragma once

#include <vela_notebook/value/conversion.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::value {

/// The dict form of a fetched resource, the inverse of `resource_value`: the `extra` entries with `mime_type` set to
/// the MIME type's text form and `content` to the text as a string or the bytes as bytes (entries of those two keys
/// in `extra` are replaced). Never fails.
[[nodiscard]] Value resource_to_value(Resource resource, Dict extra = {});

} // namespace vela_notebook::value
