#pragma once

#include "first_bytes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

struct Pcre2Translation {
    std::string pattern;
    /// Whether part of the pattern is case-insensitive. This engine then also matches a character that folds into
    /// several against the letters it folds into (ß against "ss", ﬁ against "fi"), and PCRE2 does not: text that
    /// holds such a character (see holds_multi_character_fold) is left to this engine.
    bool folds = false;
    /// The capturing groups whose spans may differ between the engines (captures after a subroutine call or a
    /// recursion), in increasing order: those within a group
    /// called from outside itself (the called group included) that a match passing the call need not match anew
    /// after it, and those within a group calling itself that do not enclose every such call. After a call PCRE2
    /// restores what those groups had captured before it and this engine keeps what the call captured; the match
    /// itself and every other group are the same.
    std::vector<int> unsettled_groups;
    /// For each of the `unsettled_groups`, in the same order: what the group's span holds at or after its begin
    /// wherever the match sets it, a call included (see read_pattern_bytes), each reading only when known; they are
    /// told only where that span lies within the match (no call and not the group in a look-around). A match that
    /// lacks all of the `first` bytes, or whose text from its begin on lacks all of the `required` bytes or all of
    /// the `texts`, had no call set that group: both engines give it the same span.
    std::vector<PatternBytes> unsettled_bytes;
    /// For each of the `unsettled_groups`, in the same order: whether a match in which the group itself takes part
    /// gives it the same span in both engines (every call that could set it runs before the group's own match).
    std::vector<bool> unsettled_settled_when_taking_part;
};

/// The mark (PCRE2's `(*MARK)`) a translation sets just before each call of a group: a match reports it only when a
/// call ran on its path, and a match on whose path none ran gives every group the same span in both engines.
inline constexpr std::string_view pcre2_call_mark = "(*:call)";

/// The text of a grammar pattern (Oniguruma's own syntax, UTF-8) rewritten for PCRE2, to be compiled with UTF, UCP,
/// MULTILINE and a line-feed newline, such that both engines give the same match and the same span for every group
/// but the `unsettled_groups`
/// on valid UTF-8 text (for a pattern that `folds`, text without a character that folds into several), searched
/// from the same start. Nothing when the pattern uses anything whose meaning is not
/// known to be the same in both.
///
/// What changes on the way: `(?m)` (dot matches a line feed here) becomes `(?s)`; an option switched on inside a
/// group, which here runs to the end of the group across its alternatives, becomes a group of its own; `\w`, `\s`,
/// `\h`, `\b` and their negations spell out this engine's character sets (a boundary next to an item that surely
/// begins or ends in a word character becomes a single look-around); `\v` and `\uHHHH` become code points; `{,n}`
/// becomes `{0,n}`, and `{n,m}` with n above m (possessive here) `{m,n}+`; a repeated item repeated again gets a
/// group; a group's call of itself becomes `(?N)`, a call from outside the group `(?N)` or `(?&name)` (see
/// `unsettled_groups`), each after the `pcre2_call_mark`; a class inside a class adds its members, or for a negated
/// one of ASCII characters its complement's ranges; a look-behind whose branches vary in length inside is spelt as
/// branches of one length each. Refused, among others: extended mode, named back-references, `\K`, `\R`,
/// `\X`, absent and conditional groups, class intersections, other negated classes inside a class, Unicode properties
/// not known to give the same sets, an interval followed by `?` or `+` (an optional or repeated interval here, lazy or
/// possessive there), and under case-insensitivity any text that may fold differently (non-ASCII text other than
/// Cyrillic letters, escaped code points, back-references).
std::optional<Pcre2Translation> pcre2_translation(std::string_view source);

/// The words of an alternation of plain words (ASCII letters, digits and `_`) between bars, at least two, in their
/// order; nothing for anything else (an empty word included).
std::optional<std::vector<std::string_view>> plain_words(std::string_view alternation);

/// Whether `text` holds a character whose case folding is several characters (full case folding, where PCRE2 does
/// simple, one-to-one folding only) that a case-insensitive pattern of
/// ASCII text may match: ß and ẞ ("ss") and the Latin ligatures ﬀ to ﬆ ("ff", "fi", "fl", "ffi", "ffl", "st").
bool holds_multi_character_fold(std::string_view text);

} // namespace platform::highlight::detail
