#pragma once

#include "platform/highlight/style.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::highlight {

/// One rule of a theme: a scope selector and the parts of a style it sets.
///
/// A selector is a comma-separated list of alternatives; an alternative is a space-separated path of scope prefixes
/// that must match the token's scopes in order (not necessarily adjacent), optionally followed by " - " and paths
/// that must not match. A prefix matches a scope at a dot boundary ("string" matches "string.quoted.double").
struct ThemeRule {
    std::string selector;
    std::optional<Color> foreground;
    std::optional<Color> background;
    std::optional<FontStyle> font_style;
};

/// How specifically a selector path matches a scope path: the sum of n * 8^d over its prefixes, a prefix of n atoms
/// matching the scope at depth d (the outermost scope has depth 0), so deeper and longer matches weigh more.
///
/// The sum is added and rounded as a double would add it, but its exponent has no limit: a double alone overflows
/// past a depth of about 341, where every match would tie at infinity, and scope stacks grow thousands deep when a
/// grammar meets text it does not expect. The score is kept as its deepest match's depth and the sum divided by 8
/// to that depth; scaling by a power of two is exact, so scores order as the plain double sums do wherever those
/// are finite.
class MatchScore {
public:
    /// Adds a prefix of `atoms` atoms matching at `depth`, which is no less than any depth added before.
    void add(double atoms, std::size_t depth);

    friend bool operator==(MatchScore const& a, MatchScore const& b) { return compare(a, b) == 0; }
    friend auto operator<=>(MatchScore const& a, MatchScore const& b) { return compare(a, b) <=> 0; }

private:
    // -1, 0 or 1 as `a` is below, equal to or above `b`.
    static int compare(MatchScore const& a, MatchScore const& b);

    double m_scaled = 0; // the score divided by 8^m_depth
    std::uint32_t m_depth = 0; // the depth of the deepest prefix added
};

/// A colour theme: default colours and rules chosen by how specifically their selectors match.
///
/// For each of foreground, background and font style, the matching rule setting it with the highest score (see
/// `MatchScore`) wins; later rules win ties.
class Theme {
public:
    Theme() = default;
    Theme(std::string name, Color foreground, Color background, std::vector<ThemeRule> rules);

    std::string const& name() const { return m_name; }
    Color default_foreground() const { return m_foreground; }
    Color default_background() const { return m_background; }
    std::vector<ThemeRule> const& rules() const { return m_rules; }

    /// The style of a token whose scopes are `scopes`, outermost first.
    Style style_for(std::vector<std::string_view> const& scopes) const;

    /// How far the theme's selectors have matched a scope path, and the path's style. The match of a path one scope
    /// longer is found from it by `match_child`, which looks only at the new scope, so styling a scope stack costs
    /// one step per scope pushed instead of matching every selector against the whole path again. A scope that no
    /// selector path is waiting for changes nothing but the depth, and costs a look-up of its prefixes however
    /// deep the path and however many paths are under way. A match belongs to the theme that made it.
    class PathMatch {
    public:
        Style const& style() const { return m_style; }

    private:
        friend class Theme;
        struct Progress {
            std::uint32_t path = 0; // index into the theme's selector paths
            std::uint32_t matched = 0; // prefixes of that path matched so far
            std::uint32_t waits_for = 0; // the id of its next prefix
            MatchScore score;
        };
        struct Done {
            std::uint32_t path = 0;
            MatchScore score;
        };
        // How many selector paths wait for a prefix.
        struct Waiting {
            // No default values: a match's counts are copied for each child that moves a path, as plain bytes.
            std::uint32_t partial; // paths begun that need it next
            std::uint32_t unbegun; // paths not begun that open with it
        };
        // How far the selector paths have come, shared by a match and its children through scopes that move none
        // of them. Never changed once made.
        struct Paths {
            std::vector<Progress> partial; // by path index; paths begun but not yet complete
            std::vector<Done> done; // by path index; paths matched in full
            std::vector<Waiting> waiting; // by prefix id
        };

        Style m_style;
        std::size_t m_depth = 0; // scopes in the path
        std::shared_ptr<Paths const> m_paths;
    };

    /// The match of the empty scope path.
    PathMatch match_root() const;

    /// What `match_child` needs of a scope: which prefixes of the theme's selectors cover it. Found once for a scope
    /// that recurs, it spares reading the scope again at each depth it appears at. It belongs to the theme that made
    /// it.
    class ScopePrefixes {
    private:
        friend class Theme;
        std::vector<std::uint32_t> m_ids; // prefix ids, the shortest prefix first
    };

    /// The prefixes of the theme's selectors that cover `scope`.
    ScopePrefixes scope_prefixes(std::string_view scope) const;

    /// The match of `parent`'s path with `scope` appended as its innermost scope; equal in style to `style_for` of
    /// that path.
    PathMatch match_child(PathMatch const& parent, std::string_view scope) const;
    PathMatch match_child(PathMatch const& parent, ScopePrefixes const& scope) const;

    /// The score with which `selector` matches `scopes` (outermost first), or nothing when it does not match.
    static std::optional<MatchScore> match_selector(
        std::string_view selector, std::vector<std::string_view> const& scopes);

private:
    struct Alternative {
        std::vector<std::string> path;
        std::vector<std::vector<std::string>> excluded;
    };
    struct CompiledRule {
        std::vector<Alternative> alternatives;
        std::optional<Color> foreground;
        std::optional<Color> background;
        std::optional<FontStyle> font_style;
    };

    // One path of an alternative: the alternative's path itself or one of its exclusions, numbered in rule order.
    struct SelectorPath {
        std::uint32_t rule = 0;
        std::uint32_t alternative = 0;
        std::uint32_t excluded = 0; // 0: the alternative's path; k: its exclusion k - 1
        std::uint32_t exclusions = 0; // for the alternative's path: how many exclusion paths follow it
        std::uint32_t prefixes_begin = 0; // its prefixes' ids: m_path_prefixes from here
        std::uint32_t prefix_count = 0;
    };
    // The selector paths' prefixes as a tree of their bytes from the root (node 0), walked along a scope to find the
    // prefixes covering it: the walk ends where the scope leaves every prefix.
    struct PrefixNode {
        std::uint32_t edges_begin = 0; // its children: m_prefix_edges from here
        std::uint32_t edge_count = 0;
        std::uint32_t prefix = no_prefix; // the id of the prefix ending here
    };
    struct PrefixEdge {
        char byte = 0;
        std::uint32_t node = 0;
    };
    static constexpr std::uint32_t no_prefix = static_cast<std::uint32_t>(-1);

    // The score of the rule that set each part of a style so far; nothing while none has.
    struct RuleScores {
        std::optional<MatchScore> foreground;
        std::optional<MatchScore> background;
        std::optional<MatchScore> font_style;
    };

    static void apply_rule(CompiledRule const& rule, MatchScore const& score, Style& style, RuleScores& scores);
    std::vector<std::string> const& prefixes_of(SelectorPath const& path) const;
    Style style_of(std::vector<PathMatch::Done> const& done) const;

    static std::vector<Alternative> parse_selector(std::string_view selector);
    static std::optional<MatchScore> match_alternatives(
        std::vector<Alternative> const& alternatives, std::vector<std::string_view> const& scopes);

    std::string m_name;
    Color m_foreground;
    Color m_background { 255, 255, 255, 255 };
    std::vector<ThemeRule> m_rules;
    std::vector<CompiledRule> m_compiled;
    std::vector<SelectorPath> m_paths;
    // Every distinct prefix of the selector paths has an id, numbered from 0.
    std::vector<PrefixNode> m_prefix_nodes;
    std::vector<PrefixEdge> m_prefix_edges;
    std::vector<double> m_prefix_atoms; // by prefix id
    std::vector<std::vector<std::uint32_t>> m_paths_by_first; // by prefix id: the paths opening with it
    std::vector<std::uint32_t> m_path_prefixes; // each path's prefix ids in turn
    std::shared_ptr<PathMatch::Paths const> m_root_paths; // no path begun
};

/// The themes built into the program: "InspiredGitHub" (light) and "base16-ocean.dark" (dark). Any other name
/// yields nothing.
std::optional<Theme> builtin_theme(std::string_view name);

/// The names of the built-in themes.
std::vector<std::string> builtin_theme_names();

} // namespace platform::highlight
