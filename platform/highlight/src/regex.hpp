#pragma once

#include "first_bytes.hpp"
#include "leading_words.hpp"
#include "platform/highlight/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

/// Where each group of a match lies in the searched text, as byte offsets; a group that did not take part holds
/// `npos` in both ends.
struct Match {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::vector<std::pair<std::size_t, std::size_t>> groups;

    std::size_t begin() const { return groups[0].first; }
    std::size_t end() const { return groups[0].second; }
    bool took_part(std::size_t group) const { return group < groups.size() && groups[group].first != npos; }
};

/// The groups of a pattern's matches that a reader looks at (its scopes, the back-references an end pattern takes
/// from a begin match), by number; the whole match, group 0, is always read.
using GroupsRead = std::vector<std::size_t>;

/// How a search may treat the anchors \A (start of the document) and \G (where the previous rule left off).
struct Anchors {
    bool allow_a = false;
    bool allow_g = false;
};

/// A grammar pattern compiled with Oniguruma. The engine cannot tell where a rule left off or whether a line is the
/// first one, so patterns using \A or \G get variants in which a forbidden anchor becomes a character that never
/// occurs in text (U+FFFF), compiled on first use.
class Regex {
public:
    /// Every group of a match counts as read until `reads_only` tells otherwise.
    static Result<std::unique_ptr<Regex>> compile(std::string source);

    /// Like `compile`, but the engine compiles the pattern only once a search needs it: a search that what the
    /// pattern requires of a match (its first bytes, a byte or text it holds) already answers costs no compile, and
    /// most of a grammar's patterns are never searched further on a given text, or never searched at all. A pattern
    /// the engine rejects then matches nothing, and why it was rejected goes to `errors` when that is still empty.
    static Result<std::unique_ptr<Regex>> compile_when_searched(std::string source, std::string& errors);

    /// Tells which groups the readers of this pattern's matches look at: the first call narrows "every group" to
    /// `groups`, later calls (another reader of the same pattern) add to them. A group nobody reads may hold another
    /// span than this engine would give it (see Pcre2Translation::unsettled_groups); a read one never does.
    void reads_only(GroupsRead const& groups);

    Regex(Regex const&) = delete;
    Regex& operator=(Regex const&) = delete;
    ~Regex();

    std::string const& source() const { return m_source; }

    /// The first match that begins at or after `start` in `text`, or null; the whole of `text` is visible to
    /// look-behind. With a `limit`, only matches that begin at or before it are looked for: one that begins later may
    /// be reported or not. The match stays valid until the next search with this pattern. `generation` names the
    /// text: results of an earlier search over the same generation are reused when they still hold, which keeps
    /// scanning a line with many patterns linear in practice.
    Match const* search(std::string_view text, std::size_t start, Anchors anchors, std::uint64_t generation,
        std::size_t limit = Match::npos);

    /// What `search` over the whole rest of `text` would give, when an earlier search of the same generation already
    /// tells: the match (or null for none); nothing when only a new search can tell.
    std::optional<Match const*> known_result(std::size_t start, Anchors anchors, std::uint64_t generation) const;

private:
    struct Compiled;
    explicit Regex(std::string source);

    Compiled* variant(Anchors anchors);
    // Where the first match at or after `start` begins when the engine tries every position, or npos: the check, in
    // builds with assertions, that what the pattern tells of its matches loses none.
    std::size_t engine_first_match(std::string_view text, std::size_t start, Anchors anchors);
    // Tells `m_errors`, when still empty, why the engine rejects the pattern as written, when it does: called where a
    // search needs a variant the engine rejected.
    void report_rejected();
    // Where in `text` the engine's search must start to find the first match at or after `start`; nothing when the
    // pattern cannot begin a match at or before `limit`.
    std::optional<std::size_t> search_start(std::string_view text, std::size_t start, std::size_t limit) const;
    // Whether what the pattern requires of every match (a byte, a text) occurs at or after `start`.
    bool holds_requirements(std::string_view text, std::size_t start) const;
    // Whether the last search's result holds for a search of `generation` from `start` with this variant.
    bool cache_applies(std::size_t start, int variant, std::uint64_t generation) const;

    // Whether group `group` may be read; see reads_only.
    bool is_read(std::size_t group) const;

    std::string m_source;
    std::string* m_errors = nullptr; // where a pattern compiled on its first search reports that the engine rejects it
    std::string m_rejection; // why the engine rejected the pattern as written, once it did
    bool m_every_group_read = true;
    std::vector<bool> m_groups_read; // by group number, when not every group is read
    bool m_has_anchor_a = false;
    bool m_has_anchor_g = false;
    // \G depends on where the search starts, and \K lets a match begin where it reports later than where it was
    // found: only a pattern with neither may reuse a match found from an earlier start.
    bool m_reuses_results = false;
    std::optional<ByteSet> m_first_bytes; // the bytes a match can begin with, when the pattern tells
    std::optional<ByteSet> m_required_bytes; // one of which a match holds at or after its start, when the pattern tells
    std::optional<Texts> m_required_texts; // the same for texts
    std::optional<WordStarts> m_word_starts; // where a match can begin, for an alternation of words
    std::array<std::unique_ptr<Compiled>, 4> m_variants;
    std::array<bool, 4> m_variant_failed {};

    // The last search, reused while the same text is scanned further on.
    std::uint64_t m_cached_generation = 0;
    std::size_t m_cached_start = 0;
    std::size_t m_cached_limit = 0; // no match begins between the start and here, when none was found
    int m_cached_variant = -1;
    bool m_cached_found = false;
    Match m_cached_match;
};

/// Escapes every character that has a meaning in a pattern, for text spliced into one (back-references in end
/// patterns).
std::string escape_regex_text(std::string_view text);

} // namespace platform::highlight::detail
