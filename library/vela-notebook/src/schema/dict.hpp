#pragma once

#include <vela_notebook/value/value.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace vela_notebook::schema {

/// Stores a copy of `text` as a string under `key`; returns the value it replaced, if any.
std::optional<value::Value> dict_insert_text(value::Dict& dict, std::string_view key, std::string_view text);

/// Stores `items` as a list of dict values, in order, under `key`; returns the value it replaced, if any.
std::optional<value::Value> dict_insert_dict_list(
    value::Dict& dict, std::string_view key, std::vector<value::Dict> items);

} // namespace vela_notebook::schema
