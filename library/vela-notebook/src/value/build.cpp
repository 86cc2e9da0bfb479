/*
 * Small helpers that wrap native data in a `Value` and store it in a `Dict` under a given or fixed
 * key, so that callers agree on the stored types. `dict_insert_samples` builds on
 * `dict_insert_series`, which defines the data-frame layout.
 */
#include "value/build.hpp"

#include <limits>

namespace vela_notebook::value {

void dict_insert_str(Dict& dict, std::string_view key, std::string_view text)
{
    dict.insert(key, Value(text));
}

void dict_insert_string(Dict& dict, std::string_view key, std::string text)
{
    dict.insert(key, Value(std::move(text)));
}

void dict_insert_value(Dict& dict, std::string_view key, std::string&& text)
{
    dict.insert(key, Value(std::move(text)));
}

void dict_insert_number(Dict& dict, std::string_view key, std::uint64_t count)
{
    // 9223372036854775807 is still stored as an integer; one more would turn negative in the cast,
    // so it is stored as text. Readers have to expect both.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        dict.insert(key, Value(std::to_string(count)));
        return;
    }
    dict.insert(key, Value(static_cast<std::int64_t>(count)));
}

void dict_insert_bool(Dict& dict, std::string_view key, std::uint32_t count)
{
    // Stores an integer, not a boolean. Every 32-bit count fits, so no text form is needed here.
    dict.insert(key, Value(std::int64_t { count }));
}

void dict_insert_content(Dict& dict, Value value)
{
    dict.insert("content", std::move(value));
}

void dict_insert_samples_count(Dict& dict, std::vector<Value> samples)
{
    // Move iterators take the values out of `samples`, which this function owns, instead of
    // copying them.
    dict.insert(
        "samples", Value(List(std::make_move_iterator(samples.begin()), std::make_move_iterator(samples.end()))));
}

void dict_insert_samples(Dict& dict, LoadedFrame frame)
{
    dict.insert("samples", Value(dict_insert_series(std::move(frame))));
}

Dict revised_paragraphs_key(std::uint32_t count)
{
    Dict dict;
    dict.insert("revised_paragraphs", Value(std::int64_t { count }));
    return dict;
}

Dict dict_insert_series(LoadedFrame frame)
{
    Dict dict;
    dict_insert_list(dict, "columns", std::move(frame.columns));
    dict.insert("series", Value(std::move(frame.series)));
    return dict;
}

} // namespace vela_notebook::value
