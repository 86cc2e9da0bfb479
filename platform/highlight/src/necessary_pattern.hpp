#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::highlight::detail {

/// A shorter pattern (Oniguruma's syntax, as `source`) that matches at every position where `source` matches, and
/// maybe at others: a prefilter, which tells where no match of a long pattern begins without compiling it. Made of
/// about `budget` bytes of `source`: the items of a sequence up to the budget (a prefix of a sequence matches wherever
/// the sequence does), a positive look-ahead or a group by the same rule inside, each alternative of a group kept to
/// at least its first item; a look-behind or a negative look-ahead that does not fit is left out, which only lets
/// more places through. Nothing when the pattern uses what this reading does not follow (back-references, calls,
/// \G, \A, \K, absent and conditional groups, option switches without a group, extended mode) or when what it keeps
/// is not much shorter than `source`.
std::optional<std::string> necessary_pattern(std::string_view source, std::size_t budget);

} // namespace platform::highlight::detail
