#pragma once

// Test support: JSON values from their text.

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace tarn_orm::testing {

/// The value of a JSON text; a parse error fails the test and gives null.
inline tarn_core::json::Value json_of(std::string_view text)
{
    auto parsed = tarn_core::json::parse(text);
    if (parsed.is_error()) {
        ADD_FAILURE() << "invalid JSON in the test: " << parsed.error().message();
        return {};
    }
    return parsed.release_value();
}

/// The map of a JSON object text; anything else fails the test and gives an empty map.
inline tarn_core::json::Map map_of_json(std::string_view text)
{
    auto value = json_of(text);
    if (!value.is_map()) {
        ADD_FAILURE() << "not a JSON object: " << text;
        return {};
    }
    return std::move(value.as_map());
}

} // namespace tarn_orm::testing
