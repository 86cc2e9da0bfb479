#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::highlight::detail {

/// The text of a grammar pattern (Oniguruma's own syntax, UTF-8) rewritten for PCRE2, to be compiled with UTF, UCP,
/// MULTILINE and a line-feed newline, such that both engines give the same match and the same span for every group
/// on valid UTF-8 text, searched from the same start. Nothing when the pattern uses anything whose meaning is not
/// known to be the same in both.
///
/// What changes on the way: `(?m)` (dot matches a line feed here) becomes `(?s)`; an option switched on inside a
/// group, which here runs to the end of the group across its alternatives, becomes a group of its own; `\w`, `\s`,
/// `\h`, `\b` and their negations spell out this engine's character sets (a boundary next to an item that surely
/// begins or ends in a word character becomes a single look-around); `\v` and `\uHHHH` become code points; `{,n}`
/// becomes `{0,n}`; a repeated item repeated again gets a group; a group's call of itself becomes `(?N)`. Refused,
/// among others: extended mode, calls by name or from outside the group, named back-references, `\K`, `\R`, `\X`,
/// absent and conditional groups, nested classes, Unicode properties not known to give the same sets, an interval
/// followed by `?` or `+` (an optional or repeated interval here, lazy or possessive there), and under
/// case-insensitivity any text that could meet a fold of one character into several (non-ASCII text, escaped code
/// points, `ss`, `st`, `ff`, `fi`, `fl`).
std::optional<std::string> pcre2_translation(std::string_view source);

} // namespace platform::highlight::detail
