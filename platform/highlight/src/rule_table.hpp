#pragma once

#include "grammar_json.hpp"
#include "platform/highlight/result.hpp"
#include "platform/highlight/syntax_set.hpp"
#include "regex.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::highlight::detail {

using RuleId = int;
constexpr RuleId no_rule = -1;

/// What a capture group of a match contributes: a scope name (which may refer to groups as $n) and, when the capture
/// has patterns of its own, the rule whose patterns tokenise the captured text again.
struct CaptureRule {
    std::string name;
    RuleId patterns = no_rule;
};
using Captures = std::vector<std::optional<CaptureRule>>; // indexed by group number

enum class RuleKind { Match, BeginEnd, BeginWhile, Container };

/// The grammar a rule was written in and the repositories visible to its includes (innermost last).
struct GrammarContext {
    json::Value const* grammar = nullptr;
    std::vector<json::Value const*> repositories;
};

/// A pattern a rule's scan looks for: the pattern, the rule it starts, and the state of its searches, read on every
/// scan step without touching the pattern.
struct ScanEntry {
    Regex* regex = nullptr;
    RuleId rule = no_rule;
    SearchState const* state = nullptr;
};

struct Rule {
    RuleKind kind = RuleKind::Container;
    std::string name;
    std::string content_name;
    Regex* match = nullptr; // the match or begin pattern
    std::string end_source; // the end or while pattern; empty when the rule has none (it then never ends)
    // The end or while pattern when it has no back-references, made when a line first enters the rule (see
    // RuleTable::end_pattern).
    Regex* end = nullptr;
    bool end_has_back_references = false;
    bool apply_end_pattern_last = false;
    Captures captures; // of the match, or of the begin
    Captures end_captures; // of the end, or of the while
    GroupsRead end_groups_read; // the groups of an end or while match that its captures and names read

    json::Value const* patterns_json = nullptr;
    GrammarContext context;
    bool patterns_resolved = false;
    std::vector<RuleId> patterns;
    bool scanner_built = false;
    std::vector<ScanEntry> scanner;
    std::vector<TextRequirement> scanner_requirements; // of each scanner entry's pattern, side by side
    // The scanner entries that may still match in the text of `live_generation` (see TokenizerState::scan).
    std::uint64_t live_generation = 0;
    std::vector<std::uint32_t> live;
};

/// One syntax's grammar compiled into rules, together with every grammar it includes (loaded when an include is
/// first followed). Patterns compile once and are reused for every line; `$base` in an included grammar refers to
/// this syntax's grammar. Not thread-safe: a table serves one tokenizer at a time.
class RuleTable {
public:
    static Result<std::unique_ptr<RuleTable>> create(SyntaxSet const& syntax_set, SyntaxDefinition const& syntax);

    std::string const& root_scope() const { return m_root_scope; }
    RuleId root_rule() const { return m_root_rule; }
    Rule& rule(RuleId id) { return *m_rules[static_cast<std::size_t>(id)]; }

    /// The match and begin patterns that may start at any position inside `id`, includes followed, in order.
    Result<std::vector<ScanEntry> const*> scanner(RuleId id);

    /// The end or while pattern of `id` when it has no back-references (null when the rule has none), made on the
    /// first call: most of a grammar's rules are never entered on a given text, and making a pattern reads it.
    Result<Regex*> end_pattern(RuleId id);

    /// Resolves the includes of every rule the root reaches, in this grammar and those it includes, and compiles every
    /// pattern but the end patterns that take text from a begin match, which work otherwise waits for until a line
    /// first reaches a rule; fails as a line reaching a rule that cannot be resolved would.
    Result<bool> compile_every_rule();

    /// A compiled pattern, shared by every rule and end pattern with the same source; `read` names the groups of its
    /// matches this use of it reads (see Regex::reads_only). What is worked out of it goes to the syntax set's cache
    /// of patterns unless `made_of_text` (an end pattern holding text of a match, of which a cache would keep one
    /// more with each text highlighted).
    Result<Regex*> regex(std::string const& source, GroupsRead const& read, bool made_of_text = false);

    /// Why the engine rejected a pattern of this table, when one was rejected: patterns compile on their first search
    /// that needs the engine (see Regex::compile_when_searched), so a rejected one is known only once searched.
    std::string const* pattern_error() const { return m_pattern_error.empty() ? nullptr : &m_pattern_error; }

    /// Every byte of `text`, named by `generation` as in `Regex::search`, as the patterns of this table see it; null
    /// when the text is not described (see TextFacts::describe).
    FoldedBytes const* bytes_of(std::string_view text, std::uint64_t generation)
    {
        return m_text_facts.describe(text, generation) ? &m_text_facts.bytes() : nullptr;
    }

    /// A fresh name for a text about to be scanned; see `Regex::search`.
    std::uint64_t next_generation() { return ++m_generation; }

private:
    RuleTable(SyntaxSet const& syntax_set, std::string root_scope);

    Result<RuleId> compile_rule(json::Value const& node, GrammarContext context);
    Result<RuleId> resolve_include(std::string const& reference, GrammarContext const& context);
    Result<RuleId> grammar_root(json::Value const& grammar);
    Result<Captures> compile_captures(json::Value const* node, GrammarContext const& context);
    Result<std::vector<RuleId>*> resolve_patterns(RuleId id);
    Result<bool> collect_scanner(RuleId id, std::vector<ScanEntry>& out, std::unordered_set<RuleId>& seen);

    SyntaxSet const& m_syntax_set;
    std::string m_root_scope;
    RuleId m_root_rule = no_rule;
    json::Value const* m_root_grammar = nullptr;
    std::vector<std::shared_ptr<json::Value const>> m_grammars; // keeps every grammar this table refers to
    std::vector<std::unique_ptr<Rule>> m_rules;
    // The search states of the patterns below, side by side in the order the patterns were compiled (a deque keeps
    // each in place as more are added).
    std::deque<SearchState> m_search_states;
    TextFacts m_text_facts; // of the text the patterns below last searched, which they share
    std::string m_pattern_error; // written by the patterns below, which it outlives
    PatternCache* m_pattern_cache = nullptr; // the syntax set's, for the patterns below, when it keeps one
    std::unordered_map<std::string, std::unique_ptr<Regex>> m_regexes;
    std::unordered_map<json::Value const*, RuleId> m_compiled;
    std::unordered_set<json::Value const*> m_resolving;
    std::uint64_t m_generation = 0;
};

/// Whether `source` refers back to a group of another match (\1 ... \99), outside escaped backslashes.
bool has_back_references(std::string_view source);

/// The groups of a match that scopes read: each group with a capture rule, and each group a name refers to as $n or
/// ${n:...}.
GroupsRead groups_read(Captures const& captures, std::vector<std::string const*> const& names);

/// The groups of another match that `source` refers back to (\1 ... \99), outside escaped backslashes.
GroupsRead back_referenced_groups(std::string_view source);

/// `source` with each back-reference replaced by the escaped text of that group of `match` in `text`.
std::string resolve_back_references(std::string_view source, Match const& match, std::string_view text);

} // namespace platform::highlight::detail
