#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

/// A set of byte values.
using ByteSet = std::bitset<256>;

/// Whether `c` has a meaning of its own in a pattern outside a class: one of `\()[]|.^$?*+{}`. Looked up rather than
/// searched for, as the readings of long alternations of words ask it of nearly every byte.
inline bool is_pattern_syntax(char c)
{
    static constexpr auto syntax = [] {
        std::array<bool, 256> table {};
        for (char const special : std::string_view("\\()[]|.^$?*+{}"))
            table[static_cast<unsigned char>(special)] = true;
        return table;
    }();
    return syntax[static_cast<unsigned char>(c)];
}

/// Texts to look for.
using Texts = std::vector<std::string>;

/// The bytes a match of the pattern `source` can begin with in UTF-8 text, worked out from the pattern alone (its
/// first-byte set, or start set: a prefilter): a search may skip every position whose byte is not in the set. Nothing
/// when the pattern can match empty text (it may then match anywhere) or uses a construct this reading does not follow
/// (extended mode, calls, conditionals, class intersections): the caller then searches every position. The set may hold
/// more bytes than can begin a match, never fewer; a letter in a case-insensitive part stands for both cases and for
/// every byte above 0x7F.
std::optional<ByteSet> first_bytes(std::string_view source);

/// Bytes one of which every match of `source` holds at or after the position the match begins at (in the match or in
/// what a look-ahead reads; a required-byte prefilter): a search from a position after which none of them occurs finds
/// nothing. Nothing when the pattern requires no byte in this way or uses a construct `first_bytes` does not follow.
/// The set may hold more bytes than needed, never fewer; letters of a case-insensitive pattern stand for both cases and
/// every byte above 0x7F.
std::optional<ByteSet> required_bytes(std::string_view source);

/// Texts one of which every match of `source` holds at or after the position the match begins at (required
/// literals, looked for with a substring search before the pattern runs), like `required_bytes`: the least likely of
/// those the pattern tells, none of them empty. Nothing when the pattern requires no text in this way, is
/// case-insensitive anywhere or uses a construct `first_bytes` does not follow.
std::optional<Texts> required_texts(std::string_view source);

/// The three readings above from one pass over the pattern, and texts one of which every match holds as well as one
/// of `texts`, when the pattern tells (a part other than the one `texts` comes from).
struct PatternBytes {
    std::optional<ByteSet> first;
    std::optional<ByteSet> required;
    std::optional<Texts> texts;
    std::optional<Texts> other_texts;
};
PatternBytes read_pattern_bytes(std::string_view source);

} // namespace platform::highlight::detail
