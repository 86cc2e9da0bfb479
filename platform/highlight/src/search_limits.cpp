#include "search_limits.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform::highlight::detail {

namespace {

    // Products and sums of ways, kept from overflowing: anything past the bound is as bad as the bound.
    constexpr std::uint64_t saturated = std::uint64_t { 1 } << 62;

    std::uint64_t times(std::uint64_t a, std::uint64_t b)
    {
        return a != 0 && b > saturated / a ? saturated : a * b;
    }

    std::uint64_t plus(std::uint64_t a, std::uint64_t b)
    {
        return std::min(saturated, a + b);
    }

    // Reads the alternations of a pattern in PCRE2's syntax for the ways they combine (a sequence multiplies the ways
    // of its items, an alternation adds those of its branches), where the branches of its capturing groups begin, and
    // where a capturing group is repeated possessively (`(x)*+`).
    class WayCount {
    public:
        explicit WayCount(std::string_view pattern)
            : m_pattern(pattern)
        {
        }

        // Where the branches of capturing groups of several branches begin, in order.
        std::vector<std::size_t> branch_starts() const
        {
            auto starts = m_branch_starts;
            std::sort(starts.begin(), starts.end());
            return starts;
        }

        // Where a capturing group repeated possessively with `*+` opens, and where its repeat begins.
        std::vector<std::pair<std::size_t, std::size_t>> const& possessive_captures() const
        {
            return m_possessive_captures;
        }

        std::uint64_t run()
        {
            m_groups.push_back({});
            while (m_at < m_pattern.size()) {
                char const c = m_pattern[m_at];
                if (c == '\\') {
                    skip_escape();
                    skip_quantifier();
                } else if (c == '[') {
                    skip_class();
                    skip_quantifier();
                } else if (c == '(') {
                    open_group();
                } else if (c == '|') {
                    auto& group = m_groups.back();
                    group.ways = plus(group.ways, group.branch);
                    group.branch = 1;
                    ++m_at;
                    if (group.capturing)
                        group.branch_starts.push_back(m_at);
                } else if (c == ')') {
                    close_group();
                } else {
                    ++m_at;
                    skip_quantifier();
                }
            }
            // Unclosed groups (the compile would refuse them) end at the end of the pattern.
            while (m_groups.size() > 1)
                close_group();
            return plus(m_groups.back().ways, m_groups.back().branch);
        }

    private:
        struct Group {
            std::uint64_t ways = 0; // of the branches before the current one
            std::uint64_t branch = 1; // of the current branch so far
            bool one_way = false; // atomic or a look-around: never backtracked into
            bool capturing = false;
            std::size_t open_at = 0; // where its parenthesis stands
            std::vector<std::size_t> branch_starts; // of a capturing group
        };

        bool at(std::string_view text) const { return m_pattern.substr(m_at).starts_with(text); }

        void skip_escape()
        {
            m_at += 2;
            // \x{...}, \p{...}, \N{...} and the like.
            if (m_at < m_pattern.size() && m_pattern[m_at] == '{'
                && std::string_view("xpPNgko").find(m_pattern[m_at - 1]) != std::string_view::npos) {
                auto const close = m_pattern.find('}', m_at);
                m_at = close == std::string_view::npos ? m_pattern.size() : close + 1;
            }
        }

        void skip_class()
        {
            ++m_at;
            if (at("^"))
                ++m_at;
            if (at("]"))
                ++m_at;
            while (m_at < m_pattern.size() && m_pattern[m_at] != ']') {
                if (m_pattern[m_at] == '\\') {
                    skip_escape();
                } else if (at("[:")) {
                    auto const close = m_pattern.find(":]", m_at + 2);
                    m_at = close == std::string_view::npos ? m_pattern.size() : close + 2;
                } else {
                    ++m_at;
                }
            }
            ++m_at;
        }

        // Skips a quantifier after an item; whether there was one, and whether it is possessive.
        std::pair<bool, bool> skip_quantifier()
        {
            bool quantified = false;
            if (m_at < m_pattern.size() && std::string_view("?*+").find(m_pattern[m_at]) != std::string_view::npos) {
                ++m_at;
                quantified = true;
            } else if (at("{")) {
                auto const close = m_pattern.find('}', m_at);
                auto const bounds = close == std::string_view::npos ? std::string_view()
                                                                    : m_pattern.substr(m_at + 1, close - m_at - 1);
                if (!bounds.empty() && std::all_of(bounds.begin(), bounds.end(), [](char b) {
                        return (b >= '0' && b <= '9') || b == ',';
                    })) {
                    m_at = close + 1;
                    quantified = true;
                }
            }
            if (!quantified)
                return { false, false };
            bool const possessive = at("+");
            if (possessive || at("?"))
                ++m_at;
            return { true, possessive };
        }

        void open_group()
        {
            if (at("(*")) {
                // A verb or an option setting at the start: no alternatives of its own.
                auto const close = m_pattern.find(')', m_at);
                m_at = close == std::string_view::npos ? m_pattern.size() : close + 1;
                return;
            }
            Group group;
            group.open_at = m_at;
            group.one_way = at("(?>") || at("(?=") || at("(?!") || at("(?<=") || at("(?<!");
            auto body = m_at + 1;
            if (!at("(?")) {
                group.capturing = true;
            } else if (at("(?(")) {
                // A condition: its own parentheses hold no branches.
                auto const close = m_pattern.find(')', m_at + 3);
                body = close == std::string_view::npos ? m_pattern.size() : close + 1;
            } else if ((at("(?<") && !group.one_way) || at("(?P<") || at("(?'")) {
                auto const close = m_pattern.find(at("(?'") ? '\'' : '>', m_at + 3);
                group.capturing = close != std::string_view::npos;
                body = group.capturing ? close + 1 : m_at + 1;
            }
            if (group.capturing)
                group.branch_starts.push_back(body);
            m_groups.push_back(std::move(group));
            m_at = body;
        }

        void close_group()
        {
            if (m_groups.size() == 1) {
                ++m_at;
                return;
            }
            auto const group = std::move(m_groups.back());
            m_groups.pop_back();
            // A group of one branch has no other to try again.
            if (group.branch_starts.size() > 1)
                m_branch_starts.insert(m_branch_starts.end(), group.branch_starts.begin(), group.branch_starts.end());
            ++m_at;
            auto ways = plus(group.ways, group.branch);
            if (group.capturing && at("*+"))
                m_possessive_captures.emplace_back(group.open_at, m_at);
            auto const [quantified, possessive] = skip_quantifier();
            // A repeat counts each time round; an optional group adds the way around it.
            if (group.one_way || possessive)
                ways = 1;
            else if (quantified)
                ways = plus(ways, 1);
            m_groups.back().branch = times(m_groups.back().branch, ways);
        }

        std::string_view m_pattern;
        std::size_t m_at = 0;
        std::vector<Group> m_groups;
        std::vector<std::size_t> m_branch_starts;
        std::vector<std::pair<std::size_t, std::size_t>> m_possessive_captures;
    };

} // namespace

bool machine_code_counts(std::string_view translated)
{
    return WayCount(translated).run() <= machine_code_alternation_ways;
}

std::string bounded_pattern(std::string_view translated)
{
    WayCount count(translated);
    bool const counts = count.run() <= machine_code_alternation_ways;
    // What goes where, in the order of the places (a stable sort keeps a group's own insertions in order).
    std::vector<std::pair<std::size_t, std::string_view>> insertions;
    if (!counts) {
        for (auto const at : count.branch_starts())
            insertions.emplace_back(at, "(?:)?+");
    }
    for (auto const& [open, repeat] : count.possessive_captures()) {
        insertions.emplace_back(open, "(?:");
        insertions.emplace_back(repeat, ")");
    }
    if (insertions.empty())
        return std::string(translated);
    std::stable_sort(
        insertions.begin(), insertions.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::string out;
    std::size_t copied = 0;
    for (auto const& [at, text] : insertions) {
        out.append(translated.substr(copied, at - copied)).append(text);
        copied = at;
    }
    out.append(translated.substr(copied));
    return out;
}

pcre2_code* compile_bounded(std::string_view translated)
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr)
        return nullptr;
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto const bounded = bounded_pattern(translated);
    auto* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(bounded.data()), bounded.size(), compile_options, &error, &offset, context);
    pcre2_compile_context_free(context);
    return code;
}

} // namespace platform::highlight::detail
