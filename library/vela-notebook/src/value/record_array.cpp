/*
 * Walks the objects of a JSON document recursively and stops at the first match.
 */
#include "value/record_array.hpp"

namespace vela_notebook::value {

tarn_core::json::Value const* find_record_array(tarn_core::json::Value const& json)
{
    if (json.is_array()) {
        auto const& array = json.as_array();
        // Arrays are not descended into, so [[{"a": 1}]] gives null.
        return !array.empty() && array.front().is_map() ? &json : nullptr;
    }
    if (!json.is_map())
        return nullptr;
    for (auto const& entry : json.as_map()) {
        if (auto const* found = find_record_array(entry.value))
            return found;
    }
    return nullptr;
}

} // namespace vela_notebook::value
