/*
 * Packs a resource's MIME type and content into the given dict, moving whichever alternative the
 * content variant holds.
 */
#include "vela_notebook/value/resource_to_value.hpp"

#include <utility>
#include <variant>

namespace vela_notebook::value {

Value resource_to_value(Resource resource, Dict extra)
{
    extra.insert("mime_type", Value(resource.mime.to_string()));
    std::visit([&](auto& content) { extra.insert("content", Value(std::move(content))); }, resource.content);
    return Value(std::move(extra));
}

} // namespace vela_notebook::value
