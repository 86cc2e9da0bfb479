#pragma once

#include <platform/base/json/value.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace platform::base::json::detail {

// The parser's way into the checked types: it has validated the number text and builds map entries itself.
struct ValueBuilder {
    static Number number_of_valid_text(std::string_view text)
    {
        Number number;
        number.m_text.assign(text);
        return number;
    }

    // Sorts the entries by key and keeps the last of equal keys.
    static Map map_of_entries(Map::Entries&& entries);
};

} // namespace platform::base::json::detail
