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
        return scope.size() == prefix.size() || scope[prefix.size()] == '.';
    }

    double atom_count(std::string_view prefix)
    {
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
    m_compiled.reserve(m_rules.size());
    for (auto const& rule : m_rules)
        m_compiled.push_back({ parse_selector(rule.selector), rule.foreground, rule.background, rule.font_style });
    for (std::uint32_t rule = 0; rule < m_compiled.size(); ++rule) {
        auto const& alternatives = m_compiled[rule].alternatives;
        for (std::uint32_t alternative = 0; alternative < alternatives.size(); ++alternative) {
            auto const exclusions = static_cast<std::uint32_t>(alternatives[alternative].excluded.size());
            for (std::uint32_t excluded = 0; excluded <= exclusions; ++excluded) {
                SelectorPath const path { rule, alternative, excluded, excluded == 0 ? exclusions : 0 };
                auto const& first = prefixes_of(path).front();
                auto found = m_paths_by_first.find(first);
                if (found == m_paths_by_first.end())
                    found = m_paths_by_first.emplace(first, std::vector<std::uint32_t> {}).first;
                found->second.push_back(static_cast<std::uint32_t>(m_paths.size()));
                m_paths.push_back(path);
            }
        }
    }
}

std::vector<std::string> const& Theme::prefixes_of(SelectorPath const& path) const
{
    auto const& alternative = m_compiled[path.rule].alternatives[path.alternative];
    return path.excluded == 0 ? alternative.path : alternative.excluded[path.excluded - 1];
}

// Sets the parts of `style` that `rule`, matching with `score`, sets, where no rule applied before scored higher.
void Theme::apply_rule(CompiledRule const& rule, MatchScore const& score, Style& style, RuleScores& scores)
{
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
    return root;
}

// Each selector path advances as `match_path` would over the whole path: at each scope, from the outermost, the next
// prefix of the path either matches and adds its weight or the scope is passed over. A path not begun yet begins at
// a scope its first prefix covers; those are found by the scope's own prefixes at dot boundaries.
Theme::PathMatch Theme::match_child(PathMatch const& parent, std::string_view scope) const
{
    PathMatch child;
    child.m_depth = parent.m_depth + 1;
    auto const depth = parent.m_depth;
    child.m_done = parent.m_done;
    child.m_partial.reserve(parent.m_partial.size());
    bool done_added = false;
    for (auto progress : parent.m_partial) {
        auto const& prefixes = prefixes_of(m_paths[progress.path]);
        auto const& prefix = prefixes[progress.matched];
        if (is_prefix_of(prefix, scope)) {
            progress.score.add(atom_count(prefix), depth);
            if (++progress.matched == prefixes.size()) {
                child.m_done.push_back({ progress.path, progress.score });
                done_added = true;
                continue;
            }
        }
        child.m_partial.push_back(progress);
    }

    auto const begun = [&](std::uint32_t path) {
        auto const by_path = [](auto const& entry, std::uint32_t index) { return entry.path < index; };
        auto const partial = std::lower_bound(parent.m_partial.begin(), parent.m_partial.end(), path, by_path);
        if (partial != parent.m_partial.end() && partial->path == path)
            return true;
        auto const done = std::lower_bound(parent.m_done.begin(), parent.m_done.end(), path, by_path);
        return done != parent.m_done.end() && done->path == path;
    };
    bool partial_added = false;
    for (std::size_t end = 0; end <= scope.size(); ++end) {
        if (end != scope.size() && scope[end] != '.')
            continue;
        auto const found = m_paths_by_first.find(scope.substr(0, end));
        if (found == m_paths_by_first.end())
            continue;
        for (auto const path : found->second) {
            if (begun(path))
                continue;
            auto const& prefixes = prefixes_of(m_paths[path]);
            MatchScore score;
            score.add(atom_count(prefixes.front()), depth);
            if (prefixes.size() == 1) {
                child.m_done.push_back({ path, score });
                done_added = true;
            } else {
                child.m_partial.push_back({ path, 1, score });
                partial_added = true;
            }
        }
    }
    auto const by_index = [](auto const& a, auto const& b) { return a.path < b.path; };
    if (partial_added)
        std::sort(child.m_partial.begin(), child.m_partial.end(), by_index);
    if (done_added)
        std::sort(child.m_done.begin(), child.m_done.end(), by_index);
    child.m_style = done_added ? style_of(child.m_done) : parent.m_style;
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
        for (; position < done.size() && m_paths[done[position].path].rule == rule_index; ++position) {
            auto const& path = m_paths[done[position].path];
            if (path.excluded != 0)
                continue;
            bool excluded = false;
            for (std::uint32_t exclusion = 1; exclusion <= path.exclusions; ++exclusion)
                excluded = excluded || is_done(done[position].path + exclusion);
            if (!excluded && (!best || done[position].score > *best))
                best = done[position].score;
        }
        if (!best)
            continue;
        apply_rule(m_compiled[rule_index], *best, style, scores);
    }
    return style;
}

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
    for (auto const& rule : m_compiled) {
        auto const score = match_alternatives(rule.alternatives, scopes);
        if (!score)
            continue;
        apply_rule(rule, *score, style, scores);
    }
    return style;
}

} // namespace platform::highlight
