#pragma once

#include <cstddef>
#include <string_view>

namespace tarn_core::text {

/// The byte length of the Unicode white-space character (the White_Space property) that starts at `position` of
/// `text`, or 0 when none does; bytes that are not valid UTF-8 are never white space. `position` is within `text`.
std::size_t white_space_length_at(std::string_view text, std::size_t position);

/// `text` without leading and trailing Unicode white space (the White_Space property); invalid UTF-8 is kept.
std::string_view trim_white_space(std::string_view text);

} // namespace tarn_core::text
