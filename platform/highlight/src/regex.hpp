#pragma once

#include "first_bytes.hpp"
#include "leading_words.hpp"
#include "pcre2_translation.hpp"
#include "platform/highlight/result.hpp"
#include "text_facts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight::detail {

class PatternCache;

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

/// What the last search with a pattern found, kept apart from the pattern: a table of patterns keeps these side by
/// side, so that a scan step reads what every candidate pattern last found from a few cache lines and touches a
/// pattern only to search with it.
struct SearchState {
    std::uint64_t generation = 0; // of the text last searched; 0 for none
    std::size_t start = 0;
    // Where the match found begins; when none was found, up to where none begins (npos: in the whole rest).
    std::size_t bound = 0;
    std::int8_t variant = -1; // the variant of the pattern searched with (see Regex::variant)
    bool found = false;
    // \G depends on where the search starts, and \K lets a match begin where it reports later than where it was
    // found: only a pattern with neither may reuse a match found from an earlier start.
    bool reuses = false;
    // The variant bits (see Regex::variant_index) of the anchors the pattern does not use, which every search of it
    // allows.
    std::uint8_t anchors_unused = 3;
};

/// What a search over the whole rest of a text would give, as far as an earlier search of the same text tells.
enum class Known { nothing, no_match, match };

/// A grammar pattern compiled with Oniguruma. The engine cannot tell where a rule left off or whether a line is the
/// first one, so patterns using \A or \G get variants in which a forbidden anchor becomes a character that never
/// occurs in text (U+FFFF), compiled on first use.
class alignas(64) Regex {
public:
    /// Every group of a match counts as read until `reads_only` tells otherwise.
    static Result<std::unique_ptr<Regex>> compile(std::string source);

    /// Like `compile`, but the engine compiles the pattern only once a search needs it: a search that what the
    /// pattern requires of a match (its first bytes, a byte or text it holds) already answers costs no compile, and
    /// most of a grammar's patterns are never searched further on a given text, or never searched at all. A pattern
    /// the engine rejects then matches nothing, and why it was rejected goes to `errors` when that is still empty.
    /// What the pattern requires of a match and its translations for PCRE2 come from `cache` when it is given (which
    /// must outlive the pattern), and are kept there when it did not hold them yet.
    static Result<std::unique_ptr<Regex>> compile_when_searched(
        std::string source, std::string& errors, PatternCache* cache = nullptr);

    /// Compiles every variant a search may use now rather than on the search that first needs it, as that search
    /// would; when the engine rejects the pattern as written, why goes to the errors `compile_when_searched` was given,
    /// as after a search.
    void compile_every_variant();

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

    /// What `search` over the whole rest of a text would give, when an earlier search of the same generation already
    /// tells, from the pattern's search state alone: `match` means `last_match()` is the answer, and begins at
    /// `state.bound`.
    static Known known(SearchState const& state, std::size_t start, Anchors anchors, std::uint64_t generation);
    Match const& last_match() const { return m_cached_match; }

    /// The state of this pattern's searches, kept in the pattern until `keep_search_state_in` moves it to `place`
    /// (which must outlive the pattern).
    SearchState const& search_state() const { return *m_state; }
    void keep_search_state_in(SearchState& place);

    /// What a text must hold anywhere for this pattern to match in it, tested against the text's bytes at once.
    TextRequirement const& text_requirement() const { return m_text_requirement; }

    /// Lets searches ask `facts` (which must outlive the pattern) what a text holds, shared with the other patterns
    /// searching the same texts, rather than reading the text for it.
    void share_text_facts(TextFacts& facts);

private:
    struct Compiled;
    Regex(std::string source, PatternCache* cache);

    // `pattern` (this one or a form of it) translated for PCRE2, from the cache when there is one.
    std::optional<Pcre2Translation> translated(std::string_view pattern) const;

    // The variant for `anchors`, compiled on first use; null when the engine rejects it. Inline: a search asks it
    // each time the engine runs.
    Compiled* variant(Anchors anchors)
    {
        auto const index = variant_index(anchors) | (m_has_anchor_a ? 0 : 2) | (m_has_anchor_g ? 0 : 1);
        auto* compiled = m_variants[static_cast<std::size_t>(index)].get();
        return compiled != nullptr ? compiled : compile_variant(anchors);
    }
    // The same, compiling the variant when it is not yet.
    Compiled* compile_variant(Anchors anchors);
    // The search, where what the last one found does not answer it.
    Match const* search_anew(
        std::string_view text, std::size_t start, Anchors anchors, std::uint64_t generation, std::size_t limit);
    // Where the first match at or after `start` begins when the engine tries every position, or npos: the check, in
    // builds with assertions, that what the pattern tells of its matches loses none.
    std::size_t engine_first_match(std::string_view text, std::size_t start, Anchors anchors);
    // Tells `m_errors`, when still empty, why the engine rejects the pattern as written, when it does: called where a
    // search needs a variant the engine rejected.
    void report_rejected();
    // Where in `text` the engine's search must start to find the first match at or after `start`; nothing when the
    // pattern cannot begin a match at or before `limit`, and then `none_before` tells where the first byte a match can
    // begin with lies (npos: nowhere), before which no match begins. A `generation` other than 0 names the text, as
    // in `search`.
    std::optional<std::size_t> search_start(std::string_view text, std::size_t start, std::size_t limit,
        std::uint64_t generation, std::size_t& none_before);
    // Whether what the pattern requires of every match (a byte, a text) occurs at or after `start`; `facts`, when
    // not null, are those of `text`, named `generation`.
    bool holds_requirements(std::string_view text, std::size_t start, TextFacts* facts, std::uint64_t generation);
    // Whether requirements found at or after an earlier start of the same text hold from `start`: they do for every
    // start up to where they were found.
    bool requirements_known_to_hold(std::size_t start, TextFacts const* facts, std::uint64_t generation) const
    {
        return facts != nullptr && m_requirements_held.generation == generation && start <= m_requirements_held.through;
    }
    // Where a match can begin when the pattern is an alternation of words, or null: read on the first search that
    // the requirements leave a match possible in, as reading a long list of words takes long and many a grammar's
    // lists are never searched that far on a given text.
    WordStarts const* word_starts() { return m_words_read ? m_word_starts.get() : read_word_starts(); }
    WordStarts const* read_word_starts();
    // Whether one of the required bytes occurs in `rest`.
    bool holds_required_byte(std::string_view rest) const;
    // Whether the last search's result, as `state` tells, holds for a search of `generation` from `start` with this
    // variant.
    static bool cache_applies(SearchState const& state, std::size_t start, int variant, std::uint64_t generation);

    // The variant of the pattern a search with `anchors` uses, by number.
    static int variant_index(Anchors anchors) { return (anchors.allow_a ? 2 : 0) + (anchors.allow_g ? 1 : 0); }

    // Whether group `group` may be read; see reads_only.
    bool is_read(std::size_t group) const;

    // A shorter pattern that matches wherever this one does (see necessary_pattern), on PCRE2, made on the first
    // search that asks it.
    struct Necessary;
    // Whether a search asks the shorter pattern before this one's: while a long pattern the engine compiles first,
    // which uses neither \A nor \G, is not compiled yet (in builds with assertions, on every search, which they
    // check).
    bool asks_necessary() const;
    // Where the first match of the shorter pattern at or after `from` begins (npos: none), or `from` when there is
    // none or it cannot tell.
    std::size_t necessary_match(std::string_view text, std::size_t from);

    // The last search, reused while the same text is scanned further on: its match, and the rest in `m_state`.
    // What a search that the requirements rule out reads comes first, within the pattern's first cache line.
    SearchState* m_state = &m_own_state;
    std::optional<Texts> m_required_texts; // one of which a match holds at or after its start, when the pattern tells
    bool m_has_anchor_a = false;
    bool m_has_anchor_g = false;
    // The required bytes (below) listed, when there are at most four: each is looked for on its own with memchr,
    // rather than testing every byte of the text against the set.
    std::uint8_t m_required_byte_count = 0;
    std::array<char, 4> m_required_byte_list {};
    std::array<bool, 4> m_variant_failed {};
    // Where a match can begin, for an alternation of words; apart from the pattern, which it would make many times
    // larger.
    std::unique_ptr<WordStarts> m_word_starts;
    bool m_words_read = false;
    std::array<std::unique_ptr<Compiled>, 4> m_variants;
    std::unique_ptr<Necessary> m_necessary;
    bool m_necessary_read = false;
    std::optional<Texts> m_other_required_texts; // one of which a match holds as well, when the pattern tells
    std::optional<ByteSet> m_required_bytes; // the same for bytes
    std::optional<ByteSet> m_first_bytes; // the bytes a match can begin with, when the pattern tells
    std::string m_source;
    TextFacts* m_text_facts = nullptr; // shared with the other patterns of a table, when it is
    PatternCache* m_cache = nullptr; // what is worked out of patterns' text, kept for later uses, when given
    std::string* m_errors = nullptr; // where a pattern compiled on its first search reports that the engine rejects it
    std::string m_rejection; // why the engine rejected the pattern as written, once it did
    bool m_every_group_read = true;
    std::vector<bool> m_groups_read; // by group number, when not every group is read
    SearchState m_own_state;
    Match m_cached_match;
    // Up to which start the requirements last found in the text of `generation` hold.
    struct {
        std::uint64_t generation = 0;
        std::size_t through = 0;
    } m_requirements_held;
    // Where the first of the first bytes at or after `from` is in the text of `generation` (its size: nowhere).
    struct {
        std::uint64_t generation = 0;
        std::size_t from = 0;
        std::size_t at = 0;
    } m_first_byte_held;
    TextRequirement m_text_requirement;
};

// Inline: a scan step asks this of every candidate pattern.
inline bool Regex::cache_applies(SearchState const& state, std::size_t start, int variant, std::uint64_t generation)
{
    return state.reuses && generation != 0 && state.generation == generation && state.variant == variant
        && state.start <= start;
}

inline Known Regex::known(SearchState const& state, std::size_t start, Anchors anchors, std::uint64_t generation)
{
    if (!cache_applies(state, start, variant_index(anchors) | state.anchors_unused, generation))
        return Known::nothing;
    if (state.found && state.bound >= start)
        return Known::match;
    if (!state.found && state.bound == Match::npos)
        return Known::no_match;
    return Known::nothing;
}

// Inline: a scan step asks this of every candidate pattern whose result is not known, and the last search mostly
// answers it.
inline Match const* Regex::search(
    std::string_view text, std::size_t start, Anchors anchors, std::uint64_t generation, std::size_t limit)
{
    auto const& state = *m_state;
    if (cache_applies(state, start, variant_index(anchors) | state.anchors_unused, generation)) {
        if (state.found && state.bound >= start)
            return &m_cached_match;
        if (!state.found && limit <= state.bound)
            return nullptr;
    }
    return search_anew(text, start, anchors, generation, limit);
}

/// `pattern` with each group that holds an alternation of plain words (ASCII letters, digits and `_`) alone, eight
/// words or more (`(?:const|constexpr|case|int|...)`), spelt with the words that open with the same letter gathered
/// behind it, in their order, where the first of them stands (`(?:c(?:onst|onstexpr|ase)|int|...)`): what Oniguruma
/// compiles. The engine tries an alternation's words one by one wherever it is tried, and grammars guard names at
/// every position of a line with look-aheads over a hundred keywords; gathered, a word that opens otherwise costs one
/// comparison for its letter. The words that may match where a letter stands are tried in the same order and the
/// groups added capture nothing, so every match and group stays as it was. Left as they are: lists in look-behinds
/// (where the engine limits what a branch may hold), and the whole pattern where it folds case (where two letters
/// open alike), or has comments, quoting or extended mode, in which this reading would go wrong. Nothing when no list
/// is spelt anew.
std::optional<std::string> with_words_gathered(std::string_view pattern);

/// Escapes every character that has a meaning in a pattern, for text spliced into one (back-references in end
/// patterns).
std::string escape_regex_text(std::string_view text);

} // namespace platform::highlight::detail
