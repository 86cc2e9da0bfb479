#pragma once

#include <cstddef>

namespace platform::base::json::detail {

inline bool is_digit(char character)
{
    return character >= '0' && character <= '9';
}

// The length of the JSON number at the start of [begin, end): -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?;
// 0 when no number starts there or it breaks off (a dot or exponent without digits).
inline std::size_t scan_number(char const* begin, char const* end)
{
    char const* cursor = begin;
    if (cursor < end && *cursor == '-')
        ++cursor;
    if (cursor == end)
        return 0;
    if (*cursor == '0') {
        ++cursor;
    } else if (is_digit(*cursor)) {
        while (cursor < end && is_digit(*cursor))
            ++cursor;
    } else {
        return 0;
    }
    if (cursor < end && *cursor == '.') {
        ++cursor;
        if (cursor == end || !is_digit(*cursor))
            return 0;
        while (cursor < end && is_digit(*cursor))
            ++cursor;
    }
    if (cursor < end && (*cursor == 'e' || *cursor == 'E')) {
        ++cursor;
        if (cursor < end && (*cursor == '+' || *cursor == '-'))
            ++cursor;
        if (cursor == end || !is_digit(*cursor))
            return 0;
        while (cursor < end && is_digit(*cursor))
            ++cursor;
    }
    return static_cast<std::size_t>(cursor - begin);
}

} // namespace platform::base::json::detail
