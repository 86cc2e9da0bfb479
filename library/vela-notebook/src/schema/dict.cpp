/*
 * Wraps plain text and lists of dicts as values and stores them in a dict.
 */
#include "schema/dict.hpp"

#include <string>
#include <utility>

namespace vela_notebook::schema {

std::optional<value::Value> dict_insert_text(value::Dict& dict, std::string_view key, std::string_view text)
{
    return dict.insert(key, value::Value(std::string(text)));
}

std::optional<value::Value> dict_insert_dict_list(
    value::Dict& dict, std::string_view key, std::vector<value::Dict> items)
{
    value::List list;
    list.reserve(items.size());
    // The vector is this function's own copy, so its dicts can be moved into the list.
    for (auto& item : items)
        list.emplace_back(std::move(item));
    return dict.insert(key, value::Value(std::move(list)));
}

} // namespace vela_notebook::schema
