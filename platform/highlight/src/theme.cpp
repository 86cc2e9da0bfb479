/*
 * Finds the style a theme gives a path of nested scopes, in two ways. style_for matches the
 * selectors of each rule against the whole path, while match_root and match_child carry the
 * progress of the selector paths from a scope to its child, so that a tree of scopes can be styled
 * step by step. For the second way the constructor numbers the prefixes used in selectors, builds
 * a byte tree that finds them in a scope, and lists the selector paths in rule order. Both ways
 * weigh matches with MatchScore and set styles through apply_rule.
 */
#include "platform/highlight/theme.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::highlight {

namespace {

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
            text.remove_suffix(1);
        return text;
    }

    std::vector<std::string> split_path(std::string_view text)
    {
        std::vector<std::string> path;
        std::size_t position = 0;
        while (position < text.size()) {
            auto const next = text.find_first_of(" \t\n", position);
            auto const end = next == std::string_view::npos ? text.size() : next;
            // Blanks in a row give an empty piece, which is dropped, so no path holds an empty
            // prefix.
            if (end > position)
                path.emplace_back(text.substr(position, end - position));
            position = end + 1;
        }
        return path;
    }

    // Whether the selector prefix `prefix` covers `scope`: equal, or followed in the scope by a dot.
    bool is_prefix_of(std::string_view prefix, std::string_view scope)
    {
        if (scope.size() < prefix.size() || scope.substr(0, prefix.size()) != prefix)
            return false;
        // The dot keeps a prefix to whole atoms: "source.c" covers "source.c" and "source.c.x" but
        // not "source.cpp".
        return scope.size() == prefix.size() || scope[prefix.size()] == '.';
    }

    double atom_count(std::string_view prefix)
    {
        // Atoms are the parts between dots, one more than there are dots: "string.quoted.double"
        // counts 3.
        double count = 1;
        for (char const c : prefix) {
            if (c == '.')
                count += 1;
        }
        return count;
    }

    std::optional<MatchScore> match_path(
        std::vector<std::string> const& path, std::vector<std::string_view> const& scopes)
    {
        if (path.empty())
            return std::nullopt;
        std::size_t selector_index = 0;
        MatchScore score;
        // Goes from the outermost scope inwards and gives each prefix the first scope it covers
        // after the one before it. Scopes between may be passed over, and one scope takes one
        // prefix at most: the path "a b" matches the scopes a, x, b with weights at depths 0 and
        // 2. Scopes below the last match add nothing.
        for (std::size_t depth = 0; depth < scopes.size(); ++depth) {
            auto const& prefix = path[selector_index];
            if (!is_prefix_of(prefix, scopes[depth]))
                continue;
            score.add(atom_count(prefix), depth);
            if (++selector_index == path.size())
                return score;
        }
        return std::nullopt;
    }

} // namespace

// Each level deeper weighs eight times more. The sum is kept relative to the deepest level added,
// so it stays small however deep the path is: 1 atom at depth 0, then 2 at depth 2, is held as
// 1/64 + 2 at depth 2. Depths must be added in rising order, as a smaller one would count with the
// weight of the deepest.
void MatchScore::add(double atoms, std::size_t depth)
{
    if (depth > m_depth) {
        // 400 levels take any sum to 0: so far below a double's precision next to `atoms` that the sum would lose it
        // anyway. The bound keeps the shift an int.
        auto const levels = std::min<std::size_t>(depth - m_depth, 400);
        m_scaled = std::ldexp(m_scaled, -3 * static_cast<int>(levels));
        m_depth = static_cast<std::uint32_t>(depth);
    }
    m_scaled += atoms;
}

int MatchScore::compare(MatchScore const& a, MatchScore const& b)
{
    // The deeper score is always the one scaled, so the operands are swapped at most once. For
    // example, 1 at depth 1 becomes 8 at depth 0: it beats 3 there but loses to 9.
    if (a.m_depth < b.m_depth)
        return -compare(b, a);
    // `a` is brought to `b`'s depth. A score is at least 1 at its own depth and below 8 times its longest prefix's
    // atom count, so 64 levels deeper always weigh more, and a larger shift could only overflow.
    auto scaled = a.m_scaled;
    if (a.m_depth != b.m_depth)
        scaled = std::ldexp(scaled, 3 * static_cast<int>(std::min<std::uint32_t>(a.m_depth - b.m_depth, 64)));
    return scaled < b.m_scaled ? -1 : (scaled > b.m_scaled ? 1 : 0);
}

Theme::Theme(std::string name, Color foreground, Color background, std::vector<ThemeRule> rules)
    : m_name(std::move(name))
    , m_foreground(foreground)
    , m_background(background)
    , m_rules(std::move(rules))
{
    // All the rules are compiled before the paths are listed below, since prefixes_of reads them
    // from m_compiled.
    m_compiled.reserve(m_rules.size());
    for (auto const& rule : m_rules)
        m_compiled.push_back({ parse_selector(rule.selector), rule.foreground, rule.background, rule.font_style });
    // The prefix tree is grown with each node's children in a list of its own, then laid out flat.
    struct GrowingNode {
        std::vector<PrefixEdge> edges;
        std::uint32_t prefix = no_prefix;
    };
    // Node 0 is the root, which stands for the empty text and never ends a prefix.
    std::vector<GrowingNode> tree(1);
    // Gives the number of a prefix, adding it to the tree when it is new. Numbers run from 0 in
    // order of first use, and m_prefix_atoms and m_paths_by_first grow with them, so that one
    // number indexes both.
    auto const prefix_id = [&](std::string const& prefix) {
        std::uint32_t node = 0;
        for (char const byte : prefix) {
            auto const& edges = tree[node].edges;
            auto const edge
                = std::find_if(edges.begin(), edges.end(), [&](PrefixEdge const& each) { return each.byte == byte; });
            if (edge != edges.end()) {
                node = edge->node;
                continue;
            }
            auto const grown = static_cast<std::uint32_t>(tree.size());
            // The edge is added before the node: growing the tree may move its nodes, after which
            // `edges` would refer to freed memory.
            tree[node].edges.push_back({ byte, grown });
            tree.emplace_back();
            node = grown;
        }
        if (tree[node].prefix == no_prefix) {
            tree[node].prefix = static_cast<std::uint32_t>(m_prefix_atoms.size());
            m_prefix_atoms.push_back(atom_count(prefix));
            m_paths_by_first.emplace_back();
        }
        return tree[node].prefix;
    };
    for (std::uint32_t rule = 0; rule < m_compiled.size(); ++rule) {
        auto const& alternatives = m_compiled[rule].alternatives;
        for (std::uint32_t alternative = 0; alternative < alternatives.size(); ++alternative) {
            auto const exclusions = static_cast<std::uint32_t>(alternatives[alternative].excluded.size());
            // Number 0 is the alternative's own path and the numbers from 1 are its exclusions,
            // which so come directly after it in m_paths; style_of finds them by that. "a - b - c"
            // gives three entries in a row, the first with 2 exclusions and the others with 0.
            for (std::uint32_t excluded = 0; excluded <= exclusions; ++excluded) {
                SelectorPath path { rule, alternative, excluded, excluded == 0 ? exclusions : 0,
                    static_cast<std::uint32_t>(m_path_prefixes.size()), 0 };
                auto const& prefixes = prefixes_of(path);
                path.prefix_count = static_cast<std::uint32_t>(prefixes.size());
                for (auto const& prefix : prefixes)
                    m_path_prefixes.push_back(prefix_id(prefix));
                // The first prefix exists because parse_selector keeps no empty path. The path's
                // number is taken before it is added to m_paths.
                m_paths_by_first[m_path_prefixes[path.prefixes_begin]].push_back(
                    static_cast<std::uint32_t>(m_paths.size()));
                m_paths.push_back(path);
            }
        }
    }
    // Nodes keep their order, so the node numbers held by the edges remain valid, while the edges
    // of each node become one run in m_prefix_edges.
    for (auto const& node : tree) {
        m_prefix_nodes.push_back({ static_cast<std::uint32_t>(m_prefix_edges.size()),
            static_cast<std::uint32_t>(node.edges.size()), node.prefix });
        m_prefix_edges.insert(m_prefix_edges.end(), node.edges.begin(), node.edges.end());
    }

    // At the root no path has begun, so each prefix is waited for only by the paths that start
    // with it. This state is shared by matches until a scope moves or begins a path.
    auto root = std::make_shared<PathMatch::Paths>();
    root->waiting.reserve(m_paths_by_first.size());
    for (auto const& paths : m_paths_by_first)
        root->waiting.push_back({ 0, static_cast<std::uint32_t>(paths.size()) });
    m_root_paths = std::move(root);
}

std::vector<std::string> const& Theme::prefixes_of(SelectorPath const& path) const
{
    auto const& alternative = m_compiled[path.rule].alternatives[path.alternative];
    return path.excluded == 0 ? alternative.path : alternative.excluded[path.excluded - 1];
}

// Sets the parts of `style` that `rule`, matching with `score`, sets, where no rule applied before scored higher.
void Theme::apply_rule(CompiledRule const& rule, MatchScore const& score, Style& style, RuleScores& scores)
{
    // An equal score replaces the earlier one, so of two rules that match equally well the later
    // wins. Each part has a score of its own: a rule may lose the foreground to a stronger one and
    // still set the font style.
    if (rule.foreground && (!scores.foreground || score >= *scores.foreground)) {
        style.foreground = *rule.foreground;
        scores.foreground = score;
    }
    if (rule.background && (!scores.background || score >= *scores.background)) {
        style.background = *rule.background;
        scores.background = score;
    }
    if (rule.font_style && (!scores.font_style || score >= *scores.font_style)) {
        style.font_style = *rule.font_style;
        scores.font_style = score;
    }
}

Theme::PathMatch Theme::match_root() const
{
    PathMatch root;
    root.m_style = { m_foreground, m_background, {} };
    root.m_paths = m_root_paths;
    return root;
}

// A prefix covers the scope up to a dot, or the whole scope.
Theme::ScopePrefixes Theme::scope_prefixes(std::string_view scope) const
{
    ScopePrefixes prefixes;
    auto const* node = &m_prefix_nodes.front();
    // With the prefixes "source" and "source.c", the scope "source.c.x" gives both, the shorter
    // first, while "source.cpp" gives just "source".
    for (char const byte : scope) {
        // Tested before the dot is followed, as a longer prefix may go on through the same dot.
        if (byte == '.' && node->prefix != no_prefix)
            prefixes.m_ids.push_back(node->prefix);
        auto const* edge = m_prefix_edges.data() + node->edges_begin;
        auto const* const end = edge + node->edge_count;
        while (edge != end && edge->byte != byte)
            ++edge;
        // No known prefix goes on this way, and the node reached ends inside an atom or was
        // already taken at its dot, so the check after the loop must not run.
        if (edge == end)
            return prefixes;
        node = &m_prefix_nodes[edge->node];
    }
    if (node->prefix != no_prefix)
        prefixes.m_ids.push_back(node->prefix);
    return prefixes;
}

Theme::PathMatch Theme::match_child(PathMatch const& parent, std::string_view scope) const
{
    return match_child(parent, scope_prefixes(scope));
}

// Each selector path advances as `match_path` would over the whole path: at each scope, from the outermost, the next
// prefix of the path either matches and adds its weight or the scope is passed over. A path not begun yet begins at
// a scope its first prefix covers. A scope none of whose prefixes a path waits for leaves the paths as they were.
Theme::PathMatch Theme::match_child(PathMatch const& parent, ScopePrefixes const& scope) const
{
    // These numbers index the parent's `waiting` and this theme's tables, so both arguments have
    // to come from this theme.
    auto const& covering = scope.m_ids;
    PathMatch child;
    child.m_depth = parent.m_depth + 1;
    // The scope is weighed at its parent's depth, while the child keeps one more for the scopes
    // below it.
    auto const depth = parent.m_depth;
    auto const& from = parent.m_paths != nullptr ? *parent.m_paths : *m_root_paths; // a match made by no theme
    std::uint32_t advancing = 0; // partial paths the scope moves on
    bool beginning = false; // whether it begins a path
    for (auto const prefix : covering) {
        advancing += from.waiting[prefix].partial;
        beginning = beginning || from.waiting[prefix].unbegun != 0;
    }
    // The parent's state is shared instead of copied, and its style holds too, since no path was
    // completed.
    if (advancing == 0 && !beginning) {
        child.m_paths = parent.m_paths != nullptr ? parent.m_paths : m_root_paths;
        child.m_style = parent.m_style;
        return child;
    }

    // Room for a path begun at each prefix of the scope, so that adding one seldom moves the rest.
    auto paths = std::make_shared<PathMatch::Paths>();
    auto& partial = paths->partial;
    auto& done = paths->done;
    auto& waiting = paths->waiting;
    partial.reserve(from.partial.size() + covering.size());
    partial = from.partial;
    done.reserve(from.done.size() + covering.size());
    done = from.done;
    waiting = from.waiting;
    // `partial` and `done` stay sorted by path number: the binary searches here and in style_of
    // need it, and so does style_of's grouping by rule.
    auto const by_path = [](auto const& entry, std::uint32_t index) { return entry.path < index; };
    auto const add_done = [&](std::uint32_t path, MatchScore const& score) {
        done.insert(std::lower_bound(done.begin(), done.end(), path, by_path), PathMatch::Done { path, score });
    };
    bool done_added = false;
    bool completed = false;
    // `advancing` counts the paths still to be found, so the loop ends once the last of them has
    // moved. Each path is visited once and moves by one prefix at most, even when its next prefix
    // covers this scope too.
    for (auto progress = partial.begin(); advancing != 0 && progress != partial.end(); ++progress) {
        auto const prefix = progress->waits_for;
        if (std::find(covering.begin(), covering.end(), prefix) == covering.end())
            continue;
        --advancing;
        auto const& path = m_paths[progress->path];
        // The counts in `waiting` must follow each change of `waits_for`, as the next scope
        // decides by them alone whether there is anything to do.
        --waiting[prefix].partial;
        progress->score.add(m_prefix_atoms[prefix], depth);
        if (++progress->matched == path.prefix_count) {
            add_done(progress->path, progress->score);
            done_added = true;
            completed = true;
            // A completed path waits for nothing: the entry after its last prefix would belong to
            // another path. It is erased after the loop, since erasing here would upset the
            // iteration.
            continue;
        }
        progress->waits_for = m_path_prefixes[path.prefixes_begin + progress->matched];
        ++waiting[progress->waits_for].partial;
    }
    if (completed) {
        std::erase_if(partial, [&](PathMatch::Progress const& progress) {
            return progress.matched == m_paths[progress.path].prefix_count;
        });
    }

    // Paths begin after the others have advanced, so that a path begun here does not also take its
    // second prefix from this scope: "a a.b" needs two scopes.
    if (beginning) {
        // Looks in the parent's lists, which this step leaves unchanged. A path begun there is in
        // one of the two, and one begun here cannot come up again, as it is listed under its first
        // prefix alone.
        auto const begun = [&](std::uint32_t path) {
            auto const in_partial = std::lower_bound(from.partial.begin(), from.partial.end(), path, by_path);
            if (in_partial != from.partial.end() && in_partial->path == path)
                return true;
            auto const in_done = std::lower_bound(from.done.begin(), from.done.end(), path, by_path);
            return in_done != from.done.end() && in_done->path == path;
        };
        for (auto const prefix : covering) {
            if (from.waiting[prefix].unbegun == 0)
                continue;
            for (auto const index : m_paths_by_first[prefix]) {
                if (begun(index))
                    continue;
                auto const& path = m_paths[index];
                --waiting[prefix].unbegun;
                MatchScore score;
                score.add(m_prefix_atoms[prefix], depth);
                // A path of one prefix is complete as soon as it begins and never enters
                // `partial`.
                if (path.prefix_count == 1) {
                    add_done(index, score);
                    done_added = true;
                } else {
                    auto const next = m_path_prefixes[path.prefixes_begin + 1];
                    partial.insert(std::lower_bound(partial.begin(), partial.end(), index, by_path),
                        PathMatch::Progress { index, 1, next, score });
                    ++waiting[next].partial;
                }
            }
        }
    }
    // Paths once done stay done for all scopes below, so the style can change only when one was
    // added, be it an exclusion that takes a rule away.
    child.m_style = done_added ? style_of(done) : parent.m_style;
    child.m_paths = std::move(paths);
    return child;
}

// The style `style_for` gives a path whose fully matched selector paths are `done`: a rule scores the best of its
// alternatives whose path matched and none of whose exclusions did, and rules are applied in order.
Style Theme::style_of(std::vector<PathMatch::Done> const& done) const
{
    auto const is_done = [&](std::uint32_t path) {
        auto const found = std::lower_bound(done.begin(), done.end(), path,
            [](PathMatch::Done const& entry, std::uint32_t index) { return entry.path < index; });
        return found != done.end() && found->path == path;
    };
    Style style { m_foreground, m_background, {} };
    RuleScores scores;
    std::size_t position = 0;
    while (position < done.size()) {
        auto const rule_index = m_paths[done[position].path].rule;
        std::optional<MatchScore> best;
        // Path numbers rise with the rules, so the done paths of one rule stand together and this
        // loop takes them all.
        for (; position < done.size() && m_paths[done[position].path].rule == rule_index; ++position) {
            auto const& path = m_paths[done[position].path];
            if (path.excluded != 0)
                continue;
            bool excluded = false;
            // An exclusion's number is its path's plus its place among the exclusions: with the
            // path at 4 and two exclusions, 5 and 6 are looked up.
            for (std::uint32_t exclusion = 1; exclusion <= path.exclusions; ++exclusion)
                excluded = excluded || is_done(done[position].path + exclusion);
            if (!excluded && (!best || done[position].score > *best))
                best = done[position].score;
        }
        // Happens when just exclusions of the rule are done, or when each matched alternative is
        // excluded.
        if (!best)
            continue;
        apply_rule(m_compiled[rule_index], *best, style, scores);
    }
    return style;
}

// Commas part the alternatives, and " - " parts a path from its exclusions: "source string -
// comment, keyword" gives the path source, string with the exclusion comment, and the path
// keyword.
std::vector<Theme::Alternative> Theme::parse_selector(std::string_view selector)
{
    std::vector<Alternative> alternatives;
    std::size_t position = 0;
    while (position <= selector.size()) {
        auto const comma = selector.find(',', position);
        auto const end = comma == std::string_view::npos ? selector.size() : comma;
        auto const text = selector.substr(position, end - position);
        position = end + 1;

        Alternative alternative;
        std::size_t part_start = 0;
        bool first = true;
        while (part_start <= text.size()) {
            // The blanks belong to the separator, so a hyphen within a name, as in "a-b", does not
            // start an exclusion.
            auto const minus = text.find(" - ", part_start);
            auto const part_end = minus == std::string_view::npos ? text.size() : minus;
            auto path = split_path(trim(text.substr(part_start, part_end - part_start)));
            if (first)
                alternative.path = std::move(path);
            else if (!path.empty())
                alternative.excluded.push_back(std::move(path));
            first = false;
            if (minus == std::string_view::npos)
                break;
            part_start = minus + 3;
        }
        // An alternative without a path is dropped, whatever it excludes, so an empty selector or
        // a comma at the end adds nothing. The constructor relies on this when it reads each
        // path's first prefix.
        if (!alternative.path.empty())
            alternatives.push_back(std::move(alternative));
        if (comma == std::string_view::npos)
            break;
    }
    return alternatives;
}

std::optional<MatchScore> Theme::match_alternatives(
    std::vector<Alternative> const& alternatives, std::vector<std::string_view> const& scopes)
{
    std::optional<MatchScore> best;
    for (auto const& alternative : alternatives) {
        auto score = match_path(alternative.path, scopes);
        if (!score)
            continue;
        bool excluded = false;
        // Exclusions are matched against the whole scope path, so one that matches anywhere in it
        // rules the alternative out, whatever its score.
        for (auto const& path : alternative.excluded)
            excluded = excluded || match_path(path, scopes).has_value();
        if (excluded)
            continue;
        if (!best || *score > *best)
            best = score;
    }
    return best;
}

std::optional<MatchScore> Theme::match_selector(std::string_view selector, std::vector<std::string_view> const& scopes)
{
    return match_alternatives(parse_selector(selector), scopes);
}

Style Theme::style_for(std::vector<std::string_view> const& scopes) const
{
    Style style { m_foreground, m_background, {} };
    RuleScores scores;
    // Rules are taken in the theme's order, on which apply_rule depends to settle equal scores;
    // style_of keeps the same order.
    for (auto const& rule : m_compiled) {
        auto const score = match_alternatives(rule.alternatives, scopes);
        if (!score)
            continue;
        apply_rule(rule, *score, style, scores);
    }
    return style;
}

} // namespace platform::highlight
