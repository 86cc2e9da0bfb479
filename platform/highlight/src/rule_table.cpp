/*
 * Turns a TextMate-style JSON grammar into a table of rules addressed by index, and does so
 * lazily. Creating the table compiles only the root node; a rule's child patterns stay as JSON
 * until its scanner is asked for, which resolves includes, compiles the children and flattens
 * containers into one ordered list. Rules are keyed by the address of their JSON node and patterns
 * by their source text, so recursive grammars end up as cycles of ids and equal patterns share one
 * object. The free functions work out which groups of a match later code reads, and put matched
 * text into end patterns that refer back to it.
 */
#include "rule_table.hpp"

#include <platform/base/json/member.hpp>

#include <algorithm>
#include <string>

namespace platform::highlight::detail {

namespace {

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

} // namespace

// Steps over escapes in pairs, so in the three characters \\1 the second backslash is consumed
// with the first and the 1 counts as plain text. A lone backslash at the end has no character
// after it and is not looked at.
bool has_back_references(std::string_view source)
{
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\')
            continue;
        if (is_digit(source[i + 1]))
            return true;
        ++i;
    }
    return false;
}

GroupsRead back_referenced_groups(std::string_view source)
{
    GroupsRead groups;
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\')
            continue;
        std::size_t group = 0;
        std::size_t j = i + 1;
        // Takes at most two digits: \123 gives group 12 and leaves the 3 as literal text.
        while (j < source.size() && is_digit(source[j]) && j < i + 3)
            group = group * 10 + static_cast<std::size_t>(source[j++] - '0');
        if (j > i + 1)
            groups.push_back(group);
        // Moves to the last character of the escape, and the loop steps past it. With no digits j
        // - 1 is the backslash itself, so i + 1 wins and the escaped character is skipped;
        // otherwise the second backslash of a pair would seem to start a new escape.
        i = std::max(i + 1, j - 1);
    }
    return groups;
}

// Gathers group numbers from three places: the indexes that hold a capture rule, the names passed
// in, and the names inside the capture rules. A number may appear more than once, for instance
// when group 1 has a rule and a name also says $1.
GroupsRead groups_read(Captures const& captures, std::vector<std::string const*> const& names)
{
    GroupsRead groups;
    for (std::size_t group = 0; group < captures.size(); ++group) {
        if (captures[group])
            groups.push_back(group);
    }
    auto read_names = [&](std::string const& name) {
        for (std::size_t i = name.find('$'); i != std::string::npos; i = name.find('$', i + 1)) {
            std::size_t j = i + 1;
            if (j < name.size() && name[j] == '{')
                ++j;
            std::size_t group = 0;
            auto const digits_start = j;
            // Reads up to three digits, counted after the optional brace, so $1 and
            // ${12:/downcase} give 1 and 12. A dollar sign with no digit after it adds nothing.
            while (j < name.size() && is_digit(name[j]) && j < digits_start + 3)
                group = group * 10 + static_cast<std::size_t>(name[j++] - '0');
            if (j > digits_start)
                groups.push_back(group);
        }
    };
    for (auto const* name : names)
        read_names(*name);
    for (auto const& capture : captures) {
        if (capture)
            read_names(capture->name);
    }
    return groups;
}

std::string resolve_back_references(std::string_view source, Match const& match, std::string_view text)
{
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        // An ordinary character, or a backslash that ends the source, is copied as it stands.
        if (source[i] != '\\' || i + 1 == source.size()) {
            out.push_back(source[i]);
            continue;
        }
        // Other escapes are copied as a pair, so \\1 keeps its escaped backslash and the digit is
        // not taken for a reference.
        if (!is_digit(source[i + 1])) {
            out.push_back(source[i]);
            out.push_back(source[i + 1]);
            ++i;
            continue;
        }
        std::size_t group = 0;
        std::size_t j = i + 1;
        while (j < source.size() && is_digit(source[j]) && j < i + 3)
            group = group * 10 + static_cast<std::size_t>(source[j++] - '0');
        // The captured text is escaped so that it matches literally: if group 1 matched a.b, the
        // dot in the end pattern stands for a dot only. A group that took no part in the match is
        // replaced by nothing.
        if (match.took_part(group)) {
            auto const [begin, end] = match.groups[group];
            out += escape_regex_text(text.substr(begin, end - begin));
        }
        i = j - 1;
    }
    return out;
}

RuleTable::RuleTable(SyntaxSet const& syntax_set, std::string root_scope)
    : m_syntax_set(syntax_set)
    , m_root_scope(std::move(root_scope))
{
}

Result<std::unique_ptr<RuleTable>> RuleTable::create(SyntaxSet const& syntax_set, SyntaxDefinition const& syntax)
{
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    std::unique_ptr<RuleTable> table(new RuleTable(syntax_set, syntax.scope_name));
    auto grammar = syntax_set.grammar(syntax.scope_name);
    if (grammar.is_error())
        return grammar.release_error();
    if (grammar.value() == nullptr)
        return Error { "no grammar for the scope " + syntax.scope_name };
    // The root grammar and the pattern cache must be in place before the root is compiled: $base
    // reads the former and regex() hands the latter to new patterns. The raw pointer is taken
    // before the shared pointer is moved into m_grammars, which then keeps the JSON alive.
    table->m_root_grammar = grammar.value().get();
    table->m_pattern_cache = syntax_set.pattern_cache(syntax);
    table->m_grammars.push_back(grammar.release_value());
    auto root = table->grammar_root(*table->m_root_grammar);
    if (root.is_error())
        return root.release_error();
    table->m_root_rule = root.value();
    return table;
}

Result<Regex*> RuleTable::regex(std::string const& source, GroupsRead const& read, bool made_of_text)
{
    auto found = m_regexes.find(source);
    if (found != m_regexes.end()) {
        // A source already known may now be used by a rule that reads other groups, so the shared
        // pattern is told about this use as well.
        found->second->reads_only(read);
        return found->second.get();
    }
    auto compiled = Regex::compile_when_searched(source, m_pattern_error, made_of_text ? nullptr : m_pattern_cache);
    if (compiled.is_error())
        return compiled.release_error();
    auto* regex = compiled.value().get();
    regex->reads_only(read);
    // The pattern keeps its state in a deque element, whose address survives later additions. The
    // returned pointer is equally stable, since the map owns the pattern through a unique_ptr and
    // rehashing does not move it.
    regex->keep_search_state_in(m_search_states.emplace_back());
    regex->share_text_facts(m_text_facts);
    m_regexes.emplace(source, compiled.release_value());
    return regex;
}

Result<bool> RuleTable::compile_every_rule()
{
    // Building a rule's scanner compiles the rules it reaches after those already there: one walk sees them all.
    for (std::size_t index = 0; index < m_rules.size(); ++index) {
        auto built = scanner(static_cast<RuleId>(index));
        if (built.is_error())
            return built.release_error();
    }
    // Runs after the first walk, when the table has stopped growing; end_pattern adds patterns but
    // no rules.
    for (std::size_t index = 0; index < m_rules.size(); ++index) {
        auto end = end_pattern(static_cast<RuleId>(index));
        if (end.is_error())
            return end.release_error();
    }
    for (auto const& entry : m_regexes)
        entry.second->compile_every_variant();
    // Patterns compile late and report a rejection through the shared error string, so it can be
    // checked only once every variant has been compiled.
    if (auto const* error = pattern_error())
        return Error { *error };
    return true;
}

Result<Regex*> RuleTable::end_pattern(RuleId id)
{
    auto& entered = rule(id);
    // Also returns null for an end with back-references, because its text differs with each begin
    // match and cannot be stored on the rule.
    if (entered.end != nullptr || entered.end_source.empty() || entered.end_has_back_references)
        return entered.end;
    auto end = regex(entered.end_source, entered.end_groups_read);
    if (end.is_error())
        return end.release_error();
    entered.end = end.value();
    return entered.end;
}

Result<RuleId> RuleTable::grammar_root(json::Value const& grammar)
{
    // The grammar's top-level map is compiled like any other node. It starts with no repositories,
    // since compile_rule adds the map's own. Asking again for the same grammar gives the same id.
    return compile_rule(grammar, GrammarContext { &grammar, {} });
}

Result<Captures> RuleTable::compile_captures(json::Value const* node, GrammarContext const& context)
{
    Captures captures;
    if (node == nullptr || !node->is_map())
        return captures;
    for (auto const& [key, capture] : node->as_map()) {
        // Three digits at most keep std::stoi in range and the vector at no more than 1000 slots.
        // Other keys, and captures that are not maps, are skipped.
        if (key.empty() || key.size() > 3 || !std::all_of(key.begin(), key.end(), is_digit) || !capture.is_map())
            continue;
        auto const index = static_cast<std::size_t>(std::stoi(key));
        // Keys may come in any order and with gaps: a lone key 3 makes four slots, with 0 to 2
        // left empty.
        if (captures.size() <= index)
            captures.resize(index + 1);
        CaptureRule rule { json::string_member(capture, "name"), no_rule };
        if (auto const* patterns = json::member(capture, "patterns"); patterns != nullptr && patterns->is_array()) {
            // The capture node itself becomes a rule, so its patterns are resolved later through
            // the same path as those of any other rule.
            auto compiled = compile_rule(capture, context);
            if (compiled.is_error())
                return compiled.release_error();
            rule.patterns = compiled.value();
        }
        captures[index] = std::move(rule);
    }
    return captures;
}

// Returns the id for a node, compiling it on the first visit. The context is taken by value, so a
// repository added here is visible to this rule and what is nested in it, but not to its siblings.
Result<RuleId> RuleTable::compile_rule(json::Value const& node, GrammarContext context)
{
    if (!node.is_map())
        return no_rule;
    if (auto const* include = find_string(node, "include")) {
        // A node that only includes another resolves to that rule; the guard stops includes that loop.
        if (!m_resolving.insert(&node).second)
            return no_rule;
        // The node stays marked while its target is resolved. If #a names a node that just
        // includes #a, the second visit finds the mark and yields no_rule instead of recursing
        // without end.
        auto resolved = resolve_include(*include, context);
        m_resolving.erase(&node);
        return resolved;
    }
    if (auto found = m_compiled.find(&node); found != m_compiled.end())
        return found->second;

    // The id is reserved and recorded before the body is compiled, so a capture that includes this
    // same node gets the id back rather than compiling it again.
    auto const id = static_cast<RuleId>(m_rules.size());
    m_rules.push_back(std::make_unique<Rule>());
    m_compiled.emplace(&node, id);

    if (auto const* repository = json::member(node, "repository"); repository != nullptr && repository->is_map())
        context.repositories.push_back(repository);

    // Filled in locally and moved into the reserved slot at the end. Until then the slot holds an
    // empty container, which nothing called from here reads.
    Rule rule;
    rule.name = json::string_member(node, "name");
    rule.content_name = json::string_member(node, "contentName");
    if (auto const* match = find_string(node, "match")) {
        rule.kind = RuleKind::Match;
        auto captures = compile_captures(json::member(node, "captures"), context);
        if (captures.is_error())
            return captures.release_error();
        rule.captures = captures.release_value();
        auto regex = this->regex(*match, groups_read(rule.captures, { &rule.name }));
        if (regex.is_error())
            return regex.release_error();
        rule.match = regex.value();
    } else if (auto const* begin = find_string(node, "begin")) {
        auto const* shared_captures = json::member(node, "captures");
        auto const* begin_captures = json::member(node, "beginCaptures");
        // The begin and end sides each fall back to the plain captures when they have no list of
        // their own.
        auto captures = compile_captures(begin_captures != nullptr ? begin_captures : shared_captures, context);
        if (captures.is_error())
            return captures.release_error();
        rule.captures = captures.release_value();

        auto const* while_source = find_string(node, "while");
        rule.kind = while_source != nullptr ? RuleKind::BeginWhile : RuleKind::BeginEnd;
        rule.end_source = while_source != nullptr ? *while_source : json::string_member(node, "end");
        auto const* end_captures = json::member(node, while_source != nullptr ? "whileCaptures" : "endCaptures");
        auto compiled_end_captures
            = compile_captures(end_captures != nullptr ? end_captures : shared_captures, context);
        if (compiled_end_captures.is_error())
            return compiled_end_captures.release_error();
        rule.end_captures = compiled_end_captures.release_value();

        // The begin match gives the names and the end pattern's back-references their text; names are read with the
        // end match too, as the scopes of the end.
        auto begin_read = groups_read(rule.captures, { &rule.name, &rule.content_name });
        // An end of \1 needs the text of group 1 of the begin match even when no capture or name
        // mentions that group.
        auto const back_referenced = back_referenced_groups(rule.end_source);
        begin_read.insert(begin_read.end(), back_referenced.begin(), back_referenced.end());
        auto regex = this->regex(*begin, begin_read);
        if (regex.is_error())
            return regex.release_error();
        rule.match = regex.value();
        rule.end_groups_read = groups_read(rule.end_captures, { &rule.name, &rule.content_name });

        rule.end_has_back_references = has_back_references(rule.end_source);
        auto const* last = json::member(node, "applyEndPatternLast");
        rule.apply_end_pattern_last = last != nullptr
            && ((last->is_bool() && last->as_bool()) || (last->is_number() && last->as_number().text() != "0"));
    }
    // Only the pointer is kept. Compiling children here would follow every include at once, while
    // resolve_patterns does it when the rule is first scanned.
    if (auto const* patterns = json::member(node, "patterns"); patterns != nullptr && patterns->is_array())
        rule.patterns_json = patterns;
    rule.context = std::move(context);
    *m_rules[static_cast<std::size_t>(id)] = std::move(rule);
    return id;
}

Result<RuleId> RuleTable::resolve_include(std::string const& reference, GrammarContext const& context)
{
    // If grammar A includes grammar B, then inside B $self means B and $base means A, the grammar
    // this table was created for.
    if (reference == "$self")
        return grammar_root(*context.grammar);
    if (reference == "$base")
        return grammar_root(*m_root_grammar);
    if (!reference.empty() && reference.front() == '#') {
        auto const name = std::string_view(reference).substr(1);
        // Searches from the innermost repository outwards, so a nested entry hides an outer one of
        // the same name.
        for (auto it = context.repositories.rbegin(); it != context.repositories.rend(); ++it) {
            if (auto const* entry = json::member(**it, name))
                return compile_rule(*entry, context);
        }
        return no_rule;
    }

    // For source.css#rules the hash is at 10, giving the scope source.css and the entry rules.
    // Without a hash, substr takes the whole reference and the grammar's root is used.
    auto const hash = reference.find('#');
    auto const scope = reference.substr(0, hash);
    auto grammar = m_syntax_set.grammar(scope);
    if (grammar.is_error())
        return grammar.release_error();
    // An embedded language the set does not have is left out, as if the include were not there.
    if (grammar.value() == nullptr)
        return no_rule;
    json::Value const* loaded = grammar.value().get();
    if (std::find(m_grammars.begin(), m_grammars.end(), grammar.value()) == m_grammars.end())
        m_grammars.push_back(grammar.release_value());
    if (hash == std::string::npos)
        return grammar_root(*loaded);
    auto const* repository = json::member(*loaded, "repository");
    if (repository == nullptr || !repository->is_map())
        return no_rule;
    auto const* entry = json::member(*repository, std::string_view(reference).substr(hash + 1));
    if (entry == nullptr)
        return no_rule;
    // The entry sees only the loaded grammar's own repository; those of the including rule do not
    // carry over.
    return compile_rule(*entry, GrammarContext { loaded, { repository } });
}

Result<std::vector<RuleId>*> RuleTable::resolve_patterns(RuleId id)
{
    if (rule(id).patterns_resolved)
        return &rule(id).patterns;
    rule(id).patterns_resolved = true;
    std::vector<RuleId> patterns;
    if (auto const* list = rule(id).patterns_json) {
        auto const context = rule(id).context;
        for (auto const& item : list->as_array()) {
            auto compiled = compile_rule(item, context);
            if (compiled.is_error()) {
                // Cleared again so that a later call retries and reports the error, rather than
                // returning an empty list as if it were resolved.
                rule(id).patterns_resolved = false;
                return compiled.release_error();
            }
            // Includes that lead nowhere, such as an absent language or a loop, are dropped here,
            // so the list holds only real ids.
            if (compiled.value() != no_rule)
                patterns.push_back(compiled.value());
        }
    }
    rule(id).patterns = std::move(patterns);
    return &rule(id).patterns;
}

Result<bool> RuleTable::collect_scanner(RuleId id, std::vector<ScanEntry>& out, std::unordered_set<RuleId>& seen)
{
    auto patterns = resolve_patterns(id);
    if (patterns.is_error())
        return patterns.release_error();
    auto const list = *patterns.value(); // a copy: collecting may compile rules and grow the table
    for (auto const pattern : list) {
        // A rule with a pattern becomes an entry, while a container is replaced in place by its
        // own children, keeping the grammar's order. With patterns m1, C, m2 and C holding m3 and
        // itself, the result is m1, m3, m2.
        if (rule(pattern).kind != RuleKind::Container) {
            auto* regex = rule(pattern).match;
            out.push_back({ regex, pattern, regex != nullptr ? &regex->search_state() : nullptr });
            continue;
        }
        if (!seen.insert(pattern).second)
            continue;
        auto nested = collect_scanner(pattern, out, seen);
        if (nested.is_error())
            return nested;
    }
    return true;
}

Result<std::vector<ScanEntry> const*> RuleTable::scanner(RuleId id)
{
    if (rule(id).scanner_built)
        return &rule(id).scanner;
    std::vector<ScanEntry> entries;
    // Starting with the rule itself means a container that includes itself adds nothing a second
    // time.
    std::unordered_set<RuleId> seen { id };
    auto collected = collect_scanner(id, entries, seen);
    if (collected.is_error())
        return collected.release_error();
    // Kept parallel to the scanner: entry n of one belongs to entry n of the other, so both must
    // be rebuilt together.
    auto& requirements = rule(id).scanner_requirements;
    requirements.clear();
    for (auto const& entry : entries)
        requirements.push_back(entry.regex != nullptr ? entry.regex->text_requirement() : TextRequirement());
    rule(id).scanner = std::move(entries);
    // Set only after success, so a failed build is tried again on the next call.
    rule(id).scanner_built = true;
    return &rule(id).scanner;
}

} // namespace platform::highlight::detail
