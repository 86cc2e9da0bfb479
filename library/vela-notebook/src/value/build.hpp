#pragma once

#include <vela_notebook/value/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela_notebook::value {

/// A data frame as a loader holds it: the column names in order and the series of cells per column.
struct LoadedFrame {
    std::vector<std::string> columns;
    Dict series;
};

/// Stores a copy of `text` as a string under `key`.
void dict_insert_str(Dict& dict, std::string_view key, std::string_view text);

/// Stores `text` (moved in when owned) as a string under `key`.
void dict_insert_string(Dict& dict, std::string_view key, std::string text);

/// Stores an owned `text` as a string under `key`.
void dict_insert_value(Dict& dict, std::string_view key, std::string&& text);

/// Stores a count as an integer under `key`; a count above the largest signed 64-bit integer as the string of its
/// decimal digits.
void dict_insert_number(Dict& dict, std::string_view key, std::uint64_t count);

/// Stores a 32-bit count as an integer under `key` (keys such as `output_files` or `merged_files`).
void dict_insert_bool(Dict& dict, std::string_view key, std::uint32_t count);

/// Stores a list made of `items`, each turned into a value, under `key`.
template<typename Item> void dict_insert_list(Dict& dict, std::string_view key, std::vector<Item> items)
{
    List list;
    list.reserve(items.size());
    for (auto& item : items)
        list.emplace_back(std::move(item));
    dict.insert(key, Value(std::move(list)));
}

/// Stores `value` under `content`.
void dict_insert_content(Dict& dict, Value value);

/// Stores a list of `samples` under `samples`.
void dict_insert_samples_count(Dict& dict, std::vector<Value> samples);

/// Stores the data-frame dict of `frame` (`dict_insert_series`) under `samples`.
void dict_insert_samples(Dict& dict, LoadedFrame frame);

/// A new dict holding only `revised_paragraphs`, the count as an integer.
[[nodiscard]] Dict revised_paragraphs_key(std::uint32_t count);

/// The data-frame dict of a loaded frame: `columns` (the names as strings) and `series`.
[[nodiscard]] Dict dict_insert_series(LoadedFrame frame);

} // namespace vela_notebook::value
