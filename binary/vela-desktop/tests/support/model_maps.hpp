#pragma once

// Test support for the model map readers: submitted maps written as JSON, validation entries as (field, message)
// pairs, dates written as text.

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <tarn_core/datetime/date.hpp>
#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/validation/validation.hpp>
#include <utility>
#include <vector>
#include <vela_engine/model/values.hpp>

namespace vela_engine::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

/// The validation's entries in order, each as its field and message.
inline Entries entries_of(tarn_core::validation::Validation const& validation)
{
    Entries entries;
    for (auto const& entry : validation.entries())
        entries.emplace_back(entry.field, entry.error.message());
    return entries;
}

/// The JSON object `json`; a text that does not parse as an object fails the test and gives an empty map.
inline tarn_core::json::Map map_of(std::string_view json)
{
    auto parsed = tarn_core::json::parse(json);
    EXPECT_FALSE(parsed.is_error()) << json;
    if (parsed.is_error() || !parsed.value().is_map())
        return {};
    return parsed.value().as_map();
}

/// The date written as `text` ("YYYY-MM-DD").
inline tarn_core::datetime::Date date_of(std::string_view text)
{
    return vela_engine::model::parse_date(text).value();
}

} // namespace vela_engine::testing
