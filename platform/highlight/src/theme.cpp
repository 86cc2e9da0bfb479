#include "platform/highlight/theme.hpp"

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

    std::optional<double> match_path(std::vector<std::string> const& path, std::vector<std::string_view> const& scopes)
    {
        if (path.empty())
            return std::nullopt;
        std::size_t selector_index = 0;
        double score = 0;
        for (std::size_t depth = 0; depth < scopes.size(); ++depth) {
            auto const& prefix = path[selector_index];
            if (!is_prefix_of(prefix, scopes[depth]))
                continue;
            score += std::ldexp(atom_count(prefix), static_cast<int>(3 * depth));
            if (++selector_index == path.size())
                return score;
        }
        return std::nullopt;
    }

} // namespace

Theme::Theme(std::string name, Color foreground, Color background, std::vector<ThemeRule> rules)
    : m_name(std::move(name))
    , m_foreground(foreground)
    , m_background(background)
    , m_rules(std::move(rules))
{
    m_compiled.reserve(m_rules.size());
    for (auto const& rule : m_rules)
        m_compiled.push_back({ parse_selector(rule.selector), rule.foreground, rule.background, rule.font_style });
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

std::optional<double> Theme::match_alternatives(
    std::vector<Alternative> const& alternatives, std::vector<std::string_view> const& scopes)
{
    std::optional<double> best;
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

std::optional<double> Theme::match_selector(std::string_view selector, std::vector<std::string_view> const& scopes)
{
    return match_alternatives(parse_selector(selector), scopes);
}

Style Theme::style_for(std::vector<std::string_view> const& scopes) const
{
    Style style { m_foreground, m_background, {} };
    double foreground_score = -1;
    double background_score = -1;
    double font_score = -1;
    for (auto const& rule : m_compiled) {
        auto const score = match_alternatives(rule.alternatives, scopes);
        if (!score)
            continue;
        if (rule.foreground && *score >= foreground_score) {
            style.foreground = *rule.foreground;
            foreground_score = *score;
        }
        if (rule.background && *score >= background_score) {
            style.background = *rule.background;
            background_score = *score;
        }
        if (rule.font_style && *score >= font_score) {
            style.font_style = *rule.font_style;
            font_score = *score;
        }
    }
    return style;
}

} // namespace platform::highlight
