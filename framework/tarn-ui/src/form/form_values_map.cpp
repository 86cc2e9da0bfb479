/*
 * Turns submitted form values into a JSON map, with one entry per field in the order of the input.
 */
#include "tarn_ui/form/form_values_map.hpp"

namespace tarn_ui::form {

tarn_core::json::Map form_values_map(platform::reactive::FormValues const& values)
{
    tarn_core::json::Map::Entries entries;
    entries.reserve(values.size());
    for (auto const& [name, texts] : values) {
        // A lone "null" becomes JSON null; it is the value that the placeholder of DataSelect
        // submits.
        if (texts.size() == 1) {
            if (texts.front() == "null")
                entries.push_back({ name, tarn_core::json::Value(nullptr) });
            else
                entries.push_back({ name, tarn_core::json::Value(texts.front()) });
            continue;
        }
        // No texts give an empty array, and "null" among several stays a text.
        tarn_core::json::Array array;
        array.reserve(texts.size());
        for (auto const& text : texts)
            array.emplace_back(text);
        entries.push_back({ name, tarn_core::json::Value(std::move(array)) });
    }
    return tarn_core::json::Map(std::move(entries));
}

} // namespace tarn_ui::form
